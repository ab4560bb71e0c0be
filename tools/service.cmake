# The local rendering service (tools/service/render_service.py) is a Python
# program and needs no build. This build option lets the program be pointed
# at it (or any https service on loopback) at run time through
# KAVELO_DEV_SERVICE_URL and KAVELO_DEV_SERVICE_CA; a release build for users
# turns it off.
option(KAVELO_DEV_SERVICE "Honour a loopback https service address given at run time" ON)
if(KAVELO_DEV_SERVICE)
  target_compile_definitions(kavelo_base PUBLIC KAVELO_DEV_SERVICE=1)
endif()
