# The gateway's resources in the build tree: the gateway program packed with its
# node_modules and a build id, a small Python runtime, the Node.js executable and
# the gateway's configuration template.
#
# Included by the top-level CMakeLists it defines the target `gateway_resources`.
# Run as a script (cmake -DGATEWAY_DIR=... -DSTAGING_DIR=... -DOUTPUT=... -P this file)
# it packs the bundle.

# The files whose content makes up the build id: everything outside node_modules
# and hidden entries; node_modules is pinned by the lock file among them.
function(gateway_identity_files gateway_dir out_var)
  if(CMAKE_SCRIPT_MODE_FILE)
    set(watch "")
  else()
    set(watch CONFIGURE_DEPENDS)
  endif()
  file(GLOB top_entries LIST_DIRECTORIES true RELATIVE ${gateway_dir} ${watch} ${gateway_dir}/*)
  set(files "")
  foreach(entry IN LISTS top_entries)
    if(entry STREQUAL "node_modules" OR entry MATCHES "^\\.")
      continue()
    endif()
    if(IS_DIRECTORY ${gateway_dir}/${entry})
      file(GLOB_RECURSE nested ${watch} ${gateway_dir}/${entry}/*)
      list(APPEND files ${nested})
    else()
      list(APPEND files ${gateway_dir}/${entry})
    endif()
  endforeach()
  list(SORT files)
  set(${out_var} ${files} PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  gateway_identity_files(${GATEWAY_DIR} identity_files)
  set(identity "")
  foreach(file IN LISTS identity_files)
    file(SHA256 ${file} digest)
    file(RELATIVE_PATH name ${GATEWAY_DIR} ${file})
    string(APPEND identity "${name} ${digest}\n")
  endforeach()
  string(SHA256 build_id "${identity}")
  string(SUBSTRING ${build_id} 0 16 build_id)
  get_filename_component(output_dir ${OUTPUT} DIRECTORY)
  file(MAKE_DIRECTORY ${STAGING_DIR} ${output_dir})
  file(WRITE ${STAGING_DIR}/gateway-build-id.txt "${build_id}\n")
  # The build id goes first, so that a start reads no further into the archive to find it.
  execute_process(
    COMMAND tar -czf ${OUTPUT}.partial
      -C ${STAGING_DIR} gateway-build-id.txt
      -C ${GATEWAY_DIR} --exclude-vcs --exclude=./gateway-build-id.txt .
    RESULT_VARIABLE packed)
  if(NOT packed EQUAL 0)
    file(REMOVE ${OUTPUT}.partial)
    message(FATAL_ERROR "packing the gateway failed: ${packed}")
  endif()
  file(RENAME ${OUTPUT}.partial ${OUTPUT})
  return()
endif()

set(GATEWAY_SOURCE_DIR ${CMAKE_SOURCE_DIR}/gateway)
set(GATEWAY_RESOURCE_DIR ${CMAKE_BINARY_DIR}/resources)
set(GATEWAY_WORK_DIR ${CMAKE_BINARY_DIR}/gateway-resources)

if(NOT EXISTS ${GATEWAY_SOURCE_DIR}/package-lock.json)
  message(STATUS "gateway/ has no package-lock.json yet: the gateway resources are not built")
  return()
endif()

# 1. The gateway bundle (scripts/setup has run `npm ci` in gateway/).
gateway_identity_files(${GATEWAY_SOURCE_DIR} gateway_sources)
set(gateway_bundle ${GATEWAY_RESOURCE_DIR}/gateway-bundle.tar.gz)
add_custom_command(
  OUTPUT ${gateway_bundle}
  COMMAND ${CMAKE_COMMAND} -DGATEWAY_DIR=${GATEWAY_SOURCE_DIR} -DSTAGING_DIR=${GATEWAY_WORK_DIR}/bundle
    -DOUTPUT=${gateway_bundle} -P ${CMAKE_CURRENT_LIST_FILE}
  DEPENDS ${gateway_sources} ${GATEWAY_SOURCE_DIR}/node_modules/.package-lock.json ${CMAKE_CURRENT_LIST_FILE}
  COMMENT "Packing the gateway into gateway-bundle.tar.gz"
  VERBATIM)

# 2. A small Python runtime in the shipped layout: python/base/bin/python3 runs the system's Python.
find_program(GATEWAY_SYSTEM_PYTHON NAMES python3)
if(NOT GATEWAY_SYSTEM_PYTHON)
  set(GATEWAY_SYSTEM_PYTHON python3)
endif()
set(python_launcher ${GATEWAY_WORK_DIR}/python-tree/python/base/bin/python3)
file(CONFIGURE OUTPUT ${python_launcher} CONTENT "#!/bin/sh\nexec @GATEWAY_SYSTEM_PYTHON@ \"$@\"\n" @ONLY)
file(CHMOD ${python_launcher} PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(python_runtime ${GATEWAY_RESOURCE_DIR}/python-runtime.tar.gz)
add_custom_command(
  OUTPUT ${python_runtime}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${GATEWAY_RESOURCE_DIR}
  COMMAND tar -czf ${python_runtime} -C ${GATEWAY_WORK_DIR}/python-tree python
  DEPENDS ${python_launcher}
  COMMENT "Packing the Python runtime into python-runtime.tar.gz"
  VERBATIM)
set(gateway_outputs ${gateway_bundle} ${python_runtime})

# 3. The Node.js executable that runs the gateway.
find_program(GATEWAY_SYSTEM_NODE NAMES node nodejs)
if(GATEWAY_SYSTEM_NODE)
  add_custom_command(
    OUTPUT ${GATEWAY_RESOURCE_DIR}/node
    COMMAND ${CMAKE_COMMAND} -E copy ${GATEWAY_SYSTEM_NODE} ${GATEWAY_RESOURCE_DIR}/node
    DEPENDS ${GATEWAY_SYSTEM_NODE}
    COMMENT "Copying node into the resources"
    VERBATIM)
  list(APPEND gateway_outputs ${GATEWAY_RESOURCE_DIR}/node)
else()
  message(STATUS "node not found: the gateway runs through its tsx entry alone")
endif()

# 4. The template of the gateway's own configuration file.
file(GLOB config_template CONFIGURE_DEPENDS ${GATEWAY_SOURCE_DIR}/kestrine.example.yaml)
if(config_template)
  add_custom_command(
    OUTPUT ${GATEWAY_RESOURCE_DIR}/kestrine.example.yaml
    COMMAND ${CMAKE_COMMAND} -E copy ${config_template} ${GATEWAY_RESOURCE_DIR}/kestrine.example.yaml
    DEPENDS ${config_template}
    VERBATIM)
  list(APPEND gateway_outputs ${GATEWAY_RESOURCE_DIR}/kestrine.example.yaml)
endif()

add_custom_target(gateway_resources ALL DEPENDS ${gateway_outputs})
foreach(user host_gateway bench_gateway_start)
  if(TARGET ${user})
    add_dependencies(${user} gateway_resources)
  endif()
endforeach()
