# Kit files and states are documents: the kit layer reads and writes them, and the processor
# applies them. Fails when a source under src/kit/ includes the processor's header or names
# the processor class.
file(GLOB_RECURSE sources "${KIT_DIR}/*.h" "${KIT_DIR}/*.cpp")
set(offenders "")
foreach(source IN LISTS sources)
    file(STRINGS "${source}" lines REGEX "#include[ \t]*[\"<]engine/AudioProcessor\\.h[\">]|class[ \t]+AudioProcessor[ \t]*;")
    if(lines)
        list(APPEND offenders "${source}: ${lines}")
    endif()
endforeach()
if(NOT sources)
    message(FATAL_ERROR "No sources found under ${KIT_DIR}")
endif()
if(offenders)
    list(JOIN offenders "\n" text)
    message(FATAL_ERROR "The kit layer reaches into the processor:\n${text}")
endif()
