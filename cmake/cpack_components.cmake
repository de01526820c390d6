# Read by CPack for each generator: which components each package holds. The
# archive unpacks into a folder of its own, as it did before it had parts.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_COMPONENTS_ALL programs debian)
else()
  set(CPACK_COMPONENTS_ALL archive manuals docs)
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
endif()
