#pragma once
// Expected outputs kept as readable files under tests/.
#include <string>
#include <string_view>

namespace mesalo::testing {

// The content of tests/RELATIVE in the source tree (found through MESALO_TEST_SOURCE_DIR).
std::string read_test_file(std::string_view relative);

// Expects `actual` to equal the golden file tests/RELATIVE. With MESALO_UPDATE_GOLDENS=1 in the
// environment the file is rewritten instead (review the difference before committing it).
void expect_golden(const std::string& actual, std::string_view relative);

}  // namespace mesalo::testing
