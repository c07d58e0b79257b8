# The six build-time settings; src/cmd/settings.h is generated from them.
set(VELMORA_API_URL "https://api.velmora.example" CACHE STRING "API base address")
set(VELMORA_UPLOAD_URL "https://upload.velmora.example" CACHE STRING "Upload base address")
set(VELMORA_CLIENT_ID "velmora-cli" CACHE STRING "Client identifier sent to the service")
set(VELMORA_CONSOLE_URL "https://console.velmora.example" CACHE STRING "Console base address")
set(VELMORA_SITE_DOMAIN "velmora.example" CACHE STRING "Domain under which sites are served")
set(VELMORA_TOKEN_PREFIX "vm" CACHE STRING "Access-token prefix shown in the login prompt")
