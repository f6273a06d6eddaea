#pragma once
// The log stage: answers the dashboard's requests for this computer's diagnostic log by
// uploading the diagnostic text to the storage bucket "diagnosticos" and marking each request.
#include <string>

#include "painel/painel_services.hpp"

namespace mesalo::painel {

inline constexpr int kLogRequestsPerStage = 3;

struct LogStageContext {
  const std::string& token;
  const std::string& tenant_id;
  const std::string& computer_id;
};

// Whether a storage answer means the object is there: any 2xx, or a 4xx whose body says the
// object already exists. A 5xx is a failure whatever its body says.
bool upload_landed(int status, std::string_view body);

// One pass of the stage, up to three requests (nothing is sent while its table is muted).
void run_log_stage(PainelServices& services, const LogStageContext& context);

}  // namespace mesalo::painel
