# The program's icon in the hicolor sizes, rendered from its SVG when building.
set(VELA_ICON_NAME com.brookfern.corvane)
set(VELA_ICON_SVG ${PROJECT_SOURCE_DIR}/packaging/${VELA_ICON_NAME}.svg)
set(VELA_ICON_SIZES 16 22 24 32 48 64 128 256)
set(VELA_ICON_DIR ${PROJECT_BINARY_DIR}/icons)

# vela_render_icons(RESULT)
# Adds the rendering rules in the calling folder (the targets that use the files must be there
# too) and sets RESULT to the PNG files, "<size>x<size>/<name>.png" below VELA_ICON_DIR.
function(vela_render_icons result)
  find_program(RSVG_CONVERT rsvg-convert REQUIRED)
  set(files "")
  foreach(size IN LISTS VELA_ICON_SIZES)
    set(png ${VELA_ICON_DIR}/${size}x${size}/${VELA_ICON_NAME}.png)
    add_custom_command(OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${VELA_ICON_DIR}/${size}x${size}
      COMMAND ${RSVG_CONVERT} --width ${size} --height ${size} --output ${png} ${VELA_ICON_SVG}
      DEPENDS ${VELA_ICON_SVG} VERBATIM)
    list(APPEND files ${png})
  endforeach()
  set(${result} ${files} PARENT_SCOPE)
endfunction()
