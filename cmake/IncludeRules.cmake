# Each library sees only the modules it declares: a source under src/<m>/
# (or src/<m>/ui/) may include the headers of its own library and of the
# libraries that library links, followed through, and no other module's. The
# target winmirl_include_rules (built with everything) checks every source
# and fails naming the file, the line and the module it may not see.
#
# The rules are read off the link graph once the whole project is configured
# (the dependencies are written once, in cmake/Modules.cmake and the
# target_link_libraries beside it).

# The folder whose headers a library holds ("calc/", "calc/ui/", "app/ui/").
function(wm_target_folder target out)
  set(folder "")
  if(target MATCHES "^winmirl_(.+)_ui$")
    set(folder "${CMAKE_MATCH_1}/ui/")
  elseif(target STREQUAL "winmirl_screens_ui")
    set(folder "app/")
  elseif(target STREQUAL "winmirl_cli")
    set(folder "cli/")
  elseif(target MATCHES "^winmirl_([a-z]+)$")
    set(folder "${CMAKE_MATCH_1}/")
  endif()
  set(${out} "${folder}" PARENT_SCOPE)
endfunction()

# The library targets target links, itself included, followed through.
function(wm_link_closure target out)
  set(seen ${target})
  set(todo ${target})
  while(todo)
    list(POP_FRONT todo t)
    get_target_property(libs ${t} LINK_LIBRARIES)
    get_target_property(ilibs ${t} INTERFACE_LINK_LIBRARIES)
    foreach(l ${libs} ${ilibs})
      if(TARGET ${l} AND NOT l IN_LIST seen)
        list(APPEND seen ${l})
        list(APPEND todo ${l})
      endif()
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

function(wm_include_rules)
  # source folder -> the target whose rules apply
  set(pairs "")
  foreach(name ${WM_CORE_MODULES})
    list(APPEND pairs "${name}/=winmirl_${name}")
  endforeach()
  foreach(name ${WM_CORE_MODULES} app)
    if(TARGET winmirl_${name}_ui)
      list(APPEND pairs "${name}/ui/=winmirl_${name}_ui")
    endif()
  endforeach()
  if(TARGET winmirl_ui)
    list(APPEND pairs "ui/=winmirl_ui")
  endif()
  if(TARGET winmirl-cli)
    list(APPEND pairs "cli/=winmirl-cli")
  endif()
  if(TARGET winmirl_updater_ui)
    list(APPEND pairs "updater/=winmirl_updater_ui")
  endif()
  set(rules "")
  set(sources "")
  foreach(pair ${pairs})
    string(REPLACE "=" ";" parts "${pair}")
    list(GET parts 0 dir)
    list(GET parts 1 target)
    wm_link_closure(${target} closure)
    set(allowed "")
    foreach(t ${closure})
      wm_target_folder(${t} f)
      if(f)
        list(APPEND allowed ${f})
      endif()
    endforeach()
    if(target STREQUAL "winmirl-cli")
      list(APPEND allowed "cli/")
    elseif(target STREQUAL "winmirl_updater_ui")
      list(APPEND allowed "updater/")
    endif()
    list(JOIN allowed "," allowed_text)
    string(APPEND rules "${dir}|${allowed_text}\n")
    file(GLOB files ${CMAKE_SOURCE_DIR}/src/${dir}*.h ${CMAKE_SOURCE_DIR}/src/${dir}*.cpp)
    list(APPEND sources ${files})
  endforeach()
  file(WRITE ${CMAKE_BINARY_DIR}/include-rules.txt "${rules}")
  set(modules "")
  foreach(name ${WM_CORE_MODULES} app cli updater ui)
    list(APPEND modules ${name})
  endforeach()
  list(JOIN modules "," modules_text)
  add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/include-rules.stamp
    COMMAND ${CMAKE_COMMAND} -DRULES=${CMAKE_BINARY_DIR}/include-rules.txt -DSRC=${CMAKE_SOURCE_DIR}/src
            -DMODULES=${modules_text} -P ${CMAKE_SOURCE_DIR}/cmake/CheckIncludes.cmake
    COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/include-rules.stamp
    DEPENDS ${sources} ${CMAKE_BINARY_DIR}/include-rules.txt ${CMAKE_SOURCE_DIR}/cmake/CheckIncludes.cmake
    COMMENT "Checking that each module includes only the modules it declares")
  add_custom_target(winmirl_include_rules ALL DEPENDS ${CMAKE_BINARY_DIR}/include-rules.stamp)
endfunction()
