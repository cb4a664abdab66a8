# Writes the install receipt (run by `cmake --install`): the package identifier and the paths of every file
# installed so far (CMAKE_INSTALL_MANIFEST_FILES) as seen from the install root ("/usr/lib/libIOKit.so"), sorted,
# as an XML property list at <root>/<receipt>.

function(hl40_xml_escape text out)
  string(REPLACE "&" "&amp;" text "${text}")
  string(REPLACE "<" "&lt;" text "${text}")
  string(REPLACE ">" "&gt;" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(hl40_write_receipt identifier receipt)
  set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
  set(files "")
  foreach(file IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
    cmake_path(RELATIVE_PATH file BASE_DIRECTORY "${root}" OUTPUT_VARIABLE relative)
    list(APPEND files "/${relative}")
  endforeach()
  list(SORT files)
  list(REMOVE_DUPLICATES files)
  set(entries "")
  foreach(file IN LISTS files)
    hl40_xml_escape("${file}" escaped)
    string(APPEND entries "\t\t<string>${escaped}</string>\n")
  endforeach()
  file(WRITE "${root}/${receipt}" "<?xml version=\"1.0\" encoding=\"UTF-8\"?>
<plist version=\"1.0\">
<dict>
\t<key>PackageIdentifier</key>
\t<string>${identifier}</string>
\t<key>Files</key>
\t<array>
${entries}\t</array>
</dict>
</plist>
")
  message(STATUS "Receipt: ${root}/${receipt}")
endfunction()
