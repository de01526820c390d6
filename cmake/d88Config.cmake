# find_package(d88 CONFIG) gives the D88 reader as the target d88::d88.
include("${CMAKE_CURRENT_LIST_DIR}/d88Targets.cmake")
