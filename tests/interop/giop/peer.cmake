# The omniORB echo peer, shared by the GIOP interop tests and the invocation
# benchmarks: its generated stubs (giop_echo_omni) and the server (giop_peer).
set(GIOP_PEER_DIR ${CMAKE_CURRENT_LIST_DIR})
include_guard(GLOBAL)
sm_omniidl(giop_echo_omni IDL ${GIOP_PEER_DIR}/echo.idl INCLUDES ${GIOP_PEER_DIR})
add_executable(giop_peer ${GIOP_PEER_DIR}/peer_server.cpp)
target_include_directories(giop_peer PRIVATE ${GIOP_PEER_DIR} ${PROJECT_SOURCE_DIR}/tools/reference-server)
target_link_libraries(giop_peer PRIVATE giop_echo_omni omnisslTP4 OpenSSL::SSL Threads::Threads)
target_compile_options(giop_peer PRIVATE -Wno-deprecated-declarations)
