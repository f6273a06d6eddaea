# Service settings with build-time defaults. Each one but the update public key can be
# overridden at run time by the environment variable of the same name.
set(MESALO_BACKEND_URL "https://backend.mesalo.app" CACHE STRING "Backend base address")
set(MESALO_API_KEY "" CACHE STRING "Publishable API key of the backend")
set(MESALO_COMPUTER_EMAIL_DOMAIN "computadores.mesalo.app" CACHE STRING "E-mail domain of computer accounts")
set(MESALO_DASHBOARD_HOST "painel.mesalo.app" CACHE STRING "Host name of the hosted dashboard")
set(MESALO_UPDATE_MANIFEST_URL "https://atualizacoes.mesalo.app/mesalo-desktop/latest.json"
    CACHE STRING "Address of the update manifest")
set(MESALO_UPDATE_PUBKEY "" CACHE STRING "Update public key (Base64 of a minisign public key); build time only")
