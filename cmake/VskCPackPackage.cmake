# CPack's External generator runs this script (see VskCPack.cmake) with the
# staged install tree in CPACK_TEMPORARY_DIRECTORY. It makes
# <CPACK_PACKAGE_FILE_NAME>.exe: the install tree as the setup's second
# block; the installer program, its settings (Installer\Setup.ini) and the
# licence as the first; stamped onto the launcher and signed when the vendor
# gives a signing command.
cmake_minimum_required(VERSION 3.21)  # file(COPY_FILE)

function(vsk_fail)
  string(JOIN "" text ${ARGN})
  message(FATAL_ERROR "VskCPack: ${text}")
endfunction()

function(vsk_warn)
  string(JOIN "" text ${ARGN})
  message(WARNING "VskCPack: ${text}")
endfunction()

# Runs a command; stops CPack with the command's output when it fails.
function(vsk_run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    vsk_fail("${command} failed (${status}):\n${out}")
  endif()
endfunction()

# A path relative to the install prefix as the archive names it.
function(vsk_member_name out path)
  string(REPLACE "/" "\\" member "${path}")
  string(REGEX REPLACE "^\\\\+" "" member "${member}")
  set(${out} "${member}" PARENT_SCOPE)
endfunction()

# ---------------------------------------------------------------------------
# Inputs

function(vsk_check_inputs)
  foreach(tool VSKARC LAUNCHER INSTALLER)
    if(NOT CPACK_VSK_${tool} OR NOT EXISTS "${CPACK_VSK_${tool}}")
      vsk_fail("VSK_CPACK_${tool} names no file (\"${CPACK_VSK_${tool}}\"): "
               "configure with the native vsk SDK's vskarc on the PATH and the "
               "Windows SDK's toolchain file, or set VSK_CPACK_${tool}.")
    endif()
  endforeach()
  foreach(variable CPACK_PACKAGE_NAME CPACK_PACKAGE_VERSION CPACK_PACKAGE_VENDOR)
    if("${${variable}}" STREQUAL "")
      vsk_fail("set ${variable}: the setup shows and registers it.")
    endif()
  endforeach()
  if(CPACK_VSK_SIGN_COMMAND AND NOT CPACK_VSK_SIGN_COMMAND MATCHES "<file>")
    vsk_fail("CPACK_VSK_SIGN_COMMAND must name the file to sign as <file> "
             "(and the signed copy as <signed> when the tool writes a new file).")
  endif()
endfunction()

# CPack's defaults that stand for "the vendor said nothing": the NSIS
# generator's values are compared with them so that only what the vendor
# set draws a warning.
function(vsk_is_cpack_default out variable)
  set(default FALSE)
  set(value "${${variable}}")
  if(variable STREQUAL "CPACK_NSIS_INSTALL_ROOT")
    if(value STREQUAL "$PROGRAMFILES" OR value STREQUAL "$PROGRAMFILES64")
      set(default TRUE)
    endif()
  elseif(variable STREQUAL "CPACK_NSIS_UNINSTALL_NAME")
    if(value STREQUAL "Uninstall")
      set(default TRUE)
    endif()
  elseif(variable STREQUAL "CPACK_NSIS_PACKAGE_NAME")
    if(value STREQUAL "${CPACK_NSIS_DISPLAY_NAME}"
       OR value STREQUAL "${CPACK_PACKAGE_INSTALL_DIRECTORY}")
      set(default TRUE)
    endif()
  endif()
  set(${out} ${default} PARENT_SCOPE)
endfunction()

# Every variable the NSIS generator honours and this generator does not,
# with why: one warning each when the vendor set it, so that nothing the
# vendor relies on is dropped in silence.
function(vsk_warn_unhandled_variables)
  set(nsis_script "it holds NSIS script code, which this setup does not run")
  set(bitmap "the wizard's pages show no bitmaps")
  set(titles "the pages' texts come from the installer's string tables")
  set(makensis "it configures makensis, which this generator does not use")
  set(unhandled
      "CPACK_NSIS_INSTALL_ROOT|the setup installs below Program Files (or the user's Programs folder)"
      "CPACK_NSIS_MUI_UNIICON|the uninstaller is the installer program and shows the setup's icon"
      "CPACK_NSIS_INSTALLER_ICON_CODE|${nsis_script}"
      "CPACK_NSIS_INSTALLER_MUI_ICON_CODE|${nsis_script}"
      "CPACK_NSIS_EXTRA_PREINSTALL_COMMANDS|${nsis_script}"
      "CPACK_NSIS_EXTRA_INSTALL_COMMANDS|${nsis_script}"
      "CPACK_NSIS_EXTRA_UNINSTALL_COMMANDS|${nsis_script}"
      "CPACK_NSIS_CREATE_ICONS_EXTRA|${nsis_script}"
      "CPACK_NSIS_DELETE_ICONS_EXTRA|${nsis_script}"
      "CPACK_NSIS_MUI_WELCOMEFINISHPAGE_BITMAP|${bitmap}"
      "CPACK_NSIS_MUI_UNWELCOMEFINISHPAGE_BITMAP|${bitmap}"
      "CPACK_NSIS_MUI_HEADERIMAGE|${bitmap}"
      "CPACK_NSIS_COMPRESSOR|the install tree is always packed with LZMA, solid"
      "CPACK_NSIS_PACKAGE_NAME|the wizard's title is the display name"
      "CPACK_NSIS_UNINSTALL_NAME|the uninstaller is always Uninstall.exe"
      "CPACK_NSIS_WELCOME_TITLE|${titles}"
      "CPACK_NSIS_WELCOME_TITLE_3LINES|${titles}"
      "CPACK_NSIS_FINISH_TITLE|${titles}"
      "CPACK_NSIS_FINISH_TITLE_3LINES|${titles}"
      "CPACK_NSIS_BRANDING_TEXT|the wizard shows no branding text"
      "CPACK_NSIS_BRANDING_TEXT_TRIM_POSITION|the wizard shows no branding text"
      "CPACK_NSIS_EXECUTABLE|${makensis}"
      "CPACK_NSIS_EXECUTABLE_PRE_ARGUMENTS|${makensis}"
      "CPACK_NSIS_EXECUTABLE_POST_ARGUMENTS|${makensis}"
      "CPACK_ALL_INSTALL_TYPES|the components page offers no installation types"
      "CPACK_DOWNLOAD_SITE|every component is inside the setup, none is downloaded"
      "CPACK_DOWNLOAD_ALL|every component is inside the setup, none is downloaded"
      "CPACK_UPLOAD_DIRECTORY|every component is inside the setup, none is downloaded")
  foreach(component IN LISTS CPACK_COMPONENTS_ALL)
    string(TOUPPER "${component}" upper)
    list(APPEND unhandled
         "CPACK_NSIS_${component}_INSTALL_DIRECTORY|every component installs into the one install folder"
         "CPACK_COMPONENT_${upper}_INSTALL_TYPES|the components page offers no installation types"
         "CPACK_COMPONENT_${upper}_DOWNLOADED|every component is inside the setup, none is downloaded"
         "CPACK_COMPONENT_${upper}_ARCHIVE_FILE|every component is inside the setup, none is downloaded")
  endforeach()
  vsk_component_groups(groups)
  foreach(group IN LISTS groups)
    string(TOUPPER "${group}" upper)
    list(APPEND unhandled
         "CPACK_COMPONENT_GROUP_${upper}_DESCRIPTION|groups show their name only"
         "CPACK_COMPONENT_GROUP_${upper}_PARENT_GROUP|groups are not nested: a component shows under its own group"
         "CPACK_COMPONENT_GROUP_${upper}_EXPANDED|groups show their name only"
         "CPACK_COMPONENT_GROUP_${upper}_BOLD_TITLE|groups show their name only")
  endforeach()
  foreach(entry IN LISTS unhandled)
    string(FIND "${entry}" "|" bar)
    string(SUBSTRING "${entry}" 0 ${bar} variable)
    math(EXPR bar "${bar} + 1")
    string(SUBSTRING "${entry}" ${bar} -1 reason)
    if("${${variable}}" STREQUAL "")
      continue()
    endif()
    vsk_is_cpack_default(default ${variable})
    if(NOT default)
      vsk_warn("${variable} is not supported and is ignored: ${reason}.")
    endif()
  endforeach()
endfunction()

# ---------------------------------------------------------------------------
# The install tree

# The components CPack staged, each in a folder of its name, are moved into
# one tree, so that every file lands where the install tree puts it. Sets
# vsk_component_files_<component> (paths relative to the tree) in the
# caller's scope. Without components the staged tree is the install tree.
function(vsk_merge_component_trees staged merged)
  file(REMOVE_RECURSE "${merged}")
  file(MAKE_DIRECTORY "${merged}")
  if(NOT CPACK_COMPONENTS_ALL OR CPACK_MONOLITHIC_INSTALL)
    file(GLOB entries RELATIVE "${staged}" "${staged}/*")
    foreach(entry IN LISTS entries)
      file(RENAME "${staged}/${entry}" "${merged}/${entry}")
    endforeach()
    return()
  endif()
  file(GLOB entries RELATIVE "${staged}" "${staged}/*")
  foreach(entry IN LISTS entries)
    if(NOT entry IN_LIST CPACK_COMPONENTS_ALL)
      vsk_fail("the staged tree ${staged} holds ${entry}, which is no component.")
    endif()
  endforeach()
  foreach(component IN LISTS CPACK_COMPONENTS_ALL)
    if(NOT component MATCHES "^[A-Za-z0-9_.+-]+$")
      vsk_fail("the component name \"${component}\" has a character other than ASCII letters, "
               "digits and _ . + -: the setup's settings cannot name it.")
    endif()
    set(files "")
    if(IS_DIRECTORY "${staged}/${component}")
      file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${staged}/${component}"
           "${staged}/${component}/*")
      list(SORT files)
    endif()
    foreach(file IN LISTS files)
      string(TOLOWER "${file}" key)
      # Windows folds case: two names that differ in case only are one file.
      string(MD5 key "${key}")
      if(owner_${key} STREQUAL component)
        vsk_fail("component ${component} installs two files named ${file} but for the case "
                 "of their letters: Windows keeps one.")
      elseif(DEFINED owner_${key})
        vsk_fail("components ${owner_${key}} and ${component} both install ${file}: "
                 "a file belongs to one component.")
      endif()
      set(owner_${key} "${component}")
      get_filename_component(folder "${merged}/${file}" DIRECTORY)
      file(MAKE_DIRECTORY "${folder}")
      file(RENAME "${staged}/${component}/${file}" "${merged}/${file}")
    endforeach()
    set(vsk_component_files_${component} "${files}" PARENT_SCOPE)
  endforeach()
endfunction()

# ---------------------------------------------------------------------------
# The licence: plain text, UTF-8, whatever the vendor's file is in

# Appends the UTF-8 bytes of Unicode code point `cp` (decimal) to the list
# of byte values `out`.
macro(vsk_append_utf8 out cp)
  if(${cp} LESS 128)
    list(APPEND ${out} ${cp})
  elseif(${cp} LESS 2048)
    math(EXPR _b1 "192 + (${cp} >> 6)")
    math(EXPR _b2 "128 + (${cp} & 63)")
    list(APPEND ${out} ${_b1} ${_b2})
  elseif(${cp} LESS 65536)
    math(EXPR _b1 "224 + (${cp} >> 12)")
    math(EXPR _b2 "128 + ((${cp} >> 6) & 63)")
    math(EXPR _b3 "128 + (${cp} & 63)")
    list(APPEND ${out} ${_b1} ${_b2} ${_b3})
  else()
    math(EXPR _b1 "240 + (${cp} >> 18)")
    math(EXPR _b2 "128 + ((${cp} >> 12) & 63)")
    math(EXPR _b3 "128 + ((${cp} >> 6) & 63)")
    math(EXPR _b4 "128 + (${cp} & 63)")
    list(APPEND ${out} ${_b1} ${_b2} ${_b3} ${_b4})
  endif()
endmacro()

# Whether the bytes (a list of two-digit hex values) are well-formed UTF-8.
function(vsk_is_utf8 out bytes)
  set(pending 0)
  foreach(byte IN LISTS bytes)
    if(pending GREATER 0)
      if(NOT byte MATCHES "^[89ab]")
        set(${out} FALSE PARENT_SCOPE)
        return()
      endif()
      math(EXPR pending "${pending} - 1")
    elseif(byte MATCHES "^[0-7]")
    elseif(byte MATCHES "^(c[2-9a-f]|d)")
      set(pending 1)
    elseif(byte MATCHES "^e")
      set(pending 2)
    elseif(byte MATCHES "^f[0-4]")
      set(pending 3)
    else()
      set(${out} FALSE PARENT_SCOPE)
      return()
    endif()
  endforeach()
  if(pending EQUAL 0)
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

# Windows-1252's characters at 0x80..0x9F (0: unassigned); the rest of the
# code page is Latin-1.
set(VSK_CP1252_HIGH
    8364 0 8218 402 8222 8230 8224 8225 710 8240 352 8249 338 0 381 0
    0 8216 8217 8220 8221 8226 8211 8212 732 8482 353 8250 339 0 382 376)

function(vsk_cp1252_to_utf8 out bytes)
  set(result "")
  foreach(byte IN LISTS bytes)
    math(EXPR value "0x${byte}")
    if(value GREATER_EQUAL 128 AND value LESS 160)
      math(EXPR index "${value} - 128")
      list(GET VSK_CP1252_HIGH ${index} value)
      if(value EQUAL 0)
        set(value 65533)
      endif()
    endif()
    vsk_append_utf8(result ${value})
  endforeach()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

# `bytes` after a byte order mark: two-byte units, little- or big-endian.
function(vsk_utf16_to_utf8 out bytes little_endian)
  set(result "")
  set(first "")
  set(high "")
  foreach(byte IN LISTS bytes)
    if(first STREQUAL "")
      set(first ${byte})
      continue()
    endif()
    if(little_endian)
      math(EXPR unit "0x${byte}${first}")
    else()
      math(EXPR unit "0x${first}${byte}")
    endif()
    set(first "")
    if(unit GREATER_EQUAL 55296 AND unit LESS 56320)  # a high surrogate
      if(NOT high STREQUAL "")
        vsk_append_utf8(result 65533)
      endif()
      set(high ${unit})
      continue()
    endif()
    if(unit GREATER_EQUAL 56320 AND unit LESS 57344 AND NOT high STREQUAL "")
      math(EXPR unit "65536 + ((${high} - 55296) << 10) + (${unit} - 56320)")
    elseif(unit GREATER_EQUAL 55296 AND unit LESS 57344)
      set(unit 65533)  # a low surrogate alone
    elseif(NOT high STREQUAL "")
      vsk_append_utf8(result 65533)  # a high surrogate alone
    endif()
    set(high "")
    vsk_append_utf8(result ${unit})
  endforeach()
  if(NOT first STREQUAL "")
    vsk_fail("the licence ${CPACK_RESOURCE_FILE_LICENSE} is UTF-16 with an odd number of bytes.")
  endif()
  if(NOT high STREQUAL "")
    vsk_append_utf8(result 65533)
  endif()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

# Writes the licence as UTF-8 text without a byte order mark: UTF-8 and
# UTF-16 files (with a byte order mark) are read as such, any other text as
# Windows-1252, the code page a plain-text licence for NSIS is read in on a
# Western system. RTF is refused: the wizard shows plain text.
function(vsk_write_license source destination)
  file(SIZE "${source}" size)
  if(size GREATER 1048576)
    vsk_fail("the licence ${source} has ${size} bytes: more than 1 MiB is no licence text.")
  endif()
  file(READ "${source}" hex HEX)
  string(TOLOWER "${hex}" hex)
  if(hex MATCHES "^(efbbbf)?7b5c727466")
    vsk_fail("the licence ${source} is RTF; the setup shows plain text: give a .txt file "
             "(UTF-8 or UTF-16 with a byte order mark, or Windows-1252).")
  endif()
  set(encoding "")
  set(bom FALSE)
  if(hex MATCHES "^fffe")
    set(encoding utf-16le)
  elseif(hex MATCHES "^feff")
    set(encoding utf-16be)
  elseif(hex MATCHES "^efbbbf")
    set(bom TRUE)
    string(SUBSTRING "${hex}" 6 -1 hex)
  endif()
  if(encoding)
    string(SUBSTRING "${hex}" 4 -1 hex)
  endif()
  string(REGEX REPLACE "(..)" "\\1;" bytes "${hex}")
  string(REGEX REPLACE ";$" "" bytes "${bytes}")
  if(NOT encoding AND "${bytes};" MATCHES "(^|;)00;")
    vsk_fail("the licence ${source} holds NUL bytes: it is no text, or UTF-16 without a "
             "byte order mark.")
  endif()
  if(encoding STREQUAL "utf-16le")
    vsk_utf16_to_utf8(values "${bytes}" TRUE)
  elseif(encoding STREQUAL "utf-16be")
    vsk_utf16_to_utf8(values "${bytes}" FALSE)
  else()
    set(utf8 TRUE)
    if("${bytes}" MATCHES "(^|;)[89a-f]")
      vsk_is_utf8(utf8 "${bytes}")
    endif()
    if(utf8 AND NOT bom)
      file(COPY_FILE "${source}" "${destination}")  # as it is, byte for byte
      return()
    endif()
    if(utf8)
      set(values "")
      foreach(byte IN LISTS bytes)
        math(EXPR value "0x${byte}")
        list(APPEND values ${value})
      endforeach()
    else()
      message(STATUS "VskCPack: the licence ${source} is no UTF-8: read as Windows-1252.")
      vsk_cp1252_to_utf8(values "${bytes}")
    endif()
  endif()
  set(text "")
  if(values)
    string(ASCII ${values} text)
  endif()
  file(WRITE "${destination}" "${text}")
endfunction()

# ---------------------------------------------------------------------------
# The setup's settings: Installer\Setup.ini

# One "key = value" line; nothing for an empty value. Line breaks in the
# value become blanks: a value is one line.
function(vsk_ini_line out key value)
  string(REGEX REPLACE "[\r\n\t]+" " " value "${value}")
  string(STRIP "${value}" value)
  if(NOT value STREQUAL "")
    set(${out} "${${out}}${key} = ${value}\n" PARENT_SCOPE)
  endif()
endfunction()

# The product's stable identity: the registry key the vendor set, else the
# package name. CPack's own default ("<name> <version>") changes with every
# version, and an identity that changes finds no earlier install.
function(vsk_identity out)
  set(identity "${CPACK_PACKAGE_INSTALL_REGISTRY_KEY}")
  if(identity STREQUAL "" OR identity STREQUAL "${CPACK_PACKAGE_NAME} ${CPACK_PACKAGE_VERSION}")
    set(identity "${CPACK_PACKAGE_NAME}")
  endif()
  set(${out} "${identity}" PARENT_SCOPE)
endfunction()

# The folder below Program Files; CPack's versioned default likewise gives
# way to the package name, so that an upgrade keeps its folder's name.
function(vsk_install_folder out)
  set(folder "${CPACK_PACKAGE_INSTALL_DIRECTORY}")
  if(folder STREQUAL "" OR folder STREQUAL "${CPACK_PACKAGE_NAME} ${CPACK_PACKAGE_VERSION}")
    set(folder "${CPACK_PACKAGE_NAME}")
  endif()
  string(REPLACE "/" "\\" folder "${folder}")
  set(${out} "${folder}" PARENT_SCOPE)
endfunction()

# Checks that a member a setting names is in the install tree.
function(vsk_require_member tree path variable)
  if(NOT EXISTS "${tree}/${path}" OR IS_DIRECTORY "${tree}/${path}")
    vsk_fail("${variable} names ${path}, which the install tree does not hold.")
  endif()
endfunction()

# The folder of the programs the Start menu, the finish page and PATH name
# (NSIS's default: bin).
function(vsk_exe_folder out)
  set(folder bin)
  if(DEFINED CPACK_NSIS_EXECUTABLES_DIRECTORY)
    set(folder "${CPACK_NSIS_EXECUTABLES_DIRECTORY}")
  endif()
  set(${out} "${folder}" PARENT_SCOPE)
endfunction()

# The number of pairs in list `variable`, which must have an even length.
function(vsk_pair_count out variable meaning)
  list(LENGTH ${variable} count)
  math(EXPR odd "${count} % 2")
  if(odd)
    vsk_fail("${variable} takes pairs: ${meaning}.")
  endif()
  math(EXPR pairs "${count} / 2")
  set(${out} ${pairs} PARENT_SCOPE)
endfunction()

# The list indexes of each pair's first element (foreach(RANGE 1 0) would
# count down, so an empty list gets none).
function(vsk_pair_indexes out pairs)
  set(indexes "")
  if(pairs GREATER 0)
    math(EXPR last "2 * ${pairs} - 2")
    foreach(index RANGE 0 ${last} 2)
      list(APPEND indexes ${index})
    endforeach()
  endif()
  set(${out} "${indexes}" PARENT_SCOPE)
endfunction()

# A "<member>|<link name>" value for the installed file at `path`.
function(vsk_shortcut_value out tree path label variable)
  vsk_require_member("${tree}" "${path}" ${variable})
  if(label MATCHES "[|\\/]" OR label STREQUAL "")
    vsk_fail("${variable}: the link name \"${label}\" is empty or holds | \\ or /.")
  endif()
  vsk_member_name(member "${path}")
  set(${out} "${member}|${label}" PARENT_SCOPE)
endfunction()

# "shortcut = " lines for the programs CPACK_PACKAGE_EXECUTABLES names; sets
# `desktop_out` to the desktop link of the first program
# CPACK_CREATE_DESKTOP_LINKS names (NSIS makes one for each; this setup
# offers one).
function(vsk_program_shortcuts out desktop_out tree)
  vsk_exe_folder(exe_folder)
  vsk_pair_count(pairs CPACK_PACKAGE_EXECUTABLES "program (without .exe), link name")
  set(desktop_program "")
  if(CPACK_CREATE_DESKTOP_LINKS)
    list(GET CPACK_CREATE_DESKTOP_LINKS 0 desktop_program)
    list(LENGTH CPACK_CREATE_DESKTOP_LINKS desktop_count)
    if(desktop_count GREATER 1)
      vsk_warn("CPACK_CREATE_DESKTOP_LINKS names ${desktop_count} programs; the setup offers "
               "one desktop link, for ${desktop_program}: the others are ignored.")
    endif()
  endif()
  set(lines "")
  set(desktop "")
  vsk_pair_indexes(indexes ${pairs})
  foreach(index IN LISTS indexes)
    math(EXPR label_index "${index} + 1")
    list(GET CPACK_PACKAGE_EXECUTABLES ${index} program)
    list(GET CPACK_PACKAGE_EXECUTABLES ${label_index} label)
    string(REGEX REPLACE "^/+" "" path "${exe_folder}/${program}.exe")
    vsk_shortcut_value(value "${tree}" "${path}" "${label}" CPACK_PACKAGE_EXECUTABLES)
    string(APPEND lines "shortcut = ${value}\n")
    if(program STREQUAL desktop_program AND desktop STREQUAL "")
      set(desktop "${value}")
    endif()
  endforeach()
  if(NOT desktop_program STREQUAL "" AND desktop STREQUAL "")
    vsk_fail("CPACK_CREATE_DESKTOP_LINKS names ${desktop_program}, which "
             "CPACK_PACKAGE_EXECUTABLES does not.")
  endif()
  set(${out} "${lines}" PARENT_SCOPE)
  set(${desktop_out} "${desktop}" PARENT_SCOPE)
endfunction()

# "shortcut = " lines for the CPACK_NSIS_MENU_LINKS to installed files; the
# links to web addresses draw one warning.
function(vsk_menu_link_shortcuts out tree)
  vsk_pair_count(pairs CPACK_NSIS_MENU_LINKS "target, link name")
  set(lines "")
  set(web_links "")
  vsk_pair_indexes(indexes ${pairs})
  foreach(index IN LISTS indexes)
    math(EXPR label_index "${index} + 1")
    list(GET CPACK_NSIS_MENU_LINKS ${index} target)
    list(GET CPACK_NSIS_MENU_LINKS ${label_index} label)
    if(target MATCHES "^[A-Za-z][A-Za-z0-9+.-]*:")
      list(APPEND web_links "${target}")
      continue()
    endif()
    vsk_shortcut_value(value "${tree}" "${target}" "${label}" CPACK_NSIS_MENU_LINKS)
    string(APPEND lines "shortcut = ${value}\n")
  endforeach()
  if(web_links)
    string(REPLACE ";" ", " web_links "${web_links}")
    vsk_warn("CPACK_NSIS_MENU_LINKS: links to web addresses (${web_links}) are not supported "
             "and are ignored: the Start menu gets links to installed files only.")
  endif()
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()

# The component groups the packed components are in, with their parents.
# (CPack's metadata file is written only after this script has run: the
# components' settings come from the CPACK_COMPONENT_* variables.)
function(vsk_component_groups out)
  set(groups "")
  foreach(component IN LISTS CPACK_COMPONENTS_ALL)
    string(TOUPPER "${component}" upper)
    set(group "${CPACK_COMPONENT_${upper}_GROUP}")
    while(NOT group STREQUAL "" AND NOT group IN_LIST groups)
      list(APPEND groups "${group}")
      string(TOUPPER "${group}" upper)
      set(group "${CPACK_COMPONENT_GROUP_${upper}_PARENT_GROUP}")
    endwhile()
  endforeach()
  set(${out} "${groups}" PARENT_SCOPE)
endfunction()

# One "[component id]" section per component cpack_add_component described.
function(vsk_component_sections out)
  set(text "")
  foreach(component IN LISTS CPACK_COMPONENTS_ALL)
    string(TOUPPER "${component}" upper)
    set(prefix CPACK_COMPONENT_${upper})
    set(group_name "")
    set(group "${${prefix}_GROUP}")
    if(NOT group STREQUAL "")
      string(TOUPPER "${group}" group_upper)
      set(group_name "${CPACK_COMPONENT_GROUP_${group_upper}_DISPLAY_NAME}")
      if(group_name STREQUAL "")
        set(group_name "${group}")
      endif()
    endif()
    set(flags "")
    foreach(flag required disabled hidden)
      string(TOUPPER "${flag}" flag_upper)
      if(${prefix}_${flag_upper})
        list(APPEND flags ${flag})
      endif()
    endforeach()
    foreach(dependency IN LISTS ${prefix}_DEPENDS)
      if(NOT dependency IN_LIST CPACK_COMPONENTS_ALL)
        vsk_fail("component ${component} depends on ${dependency}, which the setup does not "
                 "hold (CPACK_COMPONENTS_ALL).")
      endif()
    endforeach()
    string(APPEND text "\n[component ${component}]\n")
    if(NOT "${${prefix}_DISPLAY_NAME}" STREQUAL component)
      vsk_ini_line(text display_name "${${prefix}_DISPLAY_NAME}")
    endif()
    vsk_ini_line(text description "${${prefix}_DESCRIPTION}")
    vsk_ini_line(text group "${group_name}")
    string(REPLACE ";" " " flags "${flags}")
    vsk_ini_line(text flags "${flags}")
    string(REPLACE ";" " " depends "${${prefix}_DEPENDS}")
    vsk_ini_line(text depends "${depends}")
    foreach(file IN LISTS vsk_component_files_${component})
      vsk_member_name(member "${file}")
      string(APPEND text "member = ${member}\n")
    endforeach()
  endforeach()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Whether the licence is one to show: the vendor's, not CMake's placeholder.
function(vsk_license_file out)
  set(license "")
  if(CPACK_RESOURCE_FILE_LICENSE AND NOT CPACK_NSIS_IGNORE_LICENSE_PAGE)
    get_filename_component(name "${CPACK_RESOURCE_FILE_LICENSE}" NAME)
    if(NOT name STREQUAL "CPack.GenericLicense.txt")
      if(NOT EXISTS "${CPACK_RESOURCE_FILE_LICENSE}")
        vsk_fail("CPACK_RESOURCE_FILE_LICENSE names no file: ${CPACK_RESOURCE_FILE_LICENSE}")
      endif()
      set(license "${CPACK_RESOURCE_FILE_LICENSE}")
    endif()
  endif()
  set(${out} "${license}" PARENT_SCOPE)
endfunction()

# The licence in further languages: CPACK_VSK_LICENSE_<LANGUAGE> (DE,
# PT_BR...) as Installer\License.<language>.txt (de, pt-br...), which the
# installer shows to users of that language. Returns their "license.<tag>"
# lines.
function(vsk_localised_licenses out first)
  set(lines "")
  get_cmake_property(variables VARIABLES)
  list(SORT variables)
  foreach(variable IN LISTS variables)
    if(NOT variable MATCHES "^CPACK_VSK_LICENSE_([A-Za-z]+(_[A-Za-z0-9]+)*)$")
      continue()
    endif()
    string(TOLOWER "${CMAKE_MATCH_1}" tag)
    string(REPLACE "_" "-" tag "${tag}")
    if(NOT EXISTS "${${variable}}" OR IS_DIRECTORY "${${variable}}")
      vsk_fail("${variable} names no file: ${${variable}}")
    endif()
    vsk_write_license("${${variable}}" "${first}/Installer/License.${tag}.txt")
    string(APPEND lines "license.${tag} = Installer\\License.${tag}.txt\n")
  endforeach()
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()

# Writes Installer\Setup.ini (and the licence beside it) into `first`.
function(vsk_write_settings first tree)
  set(ini "# Written by VskCPack for ${CPACK_PACKAGE_NAME} ${CPACK_PACKAGE_VERSION}.\n")
  vsk_identity(identity)
  vsk_install_folder(folder)
  vsk_ini_line(ini identity "${identity}")
  vsk_ini_line(ini display_name "${CPACK_NSIS_DISPLAY_NAME}")
  vsk_ini_line(ini install_folder "${folder}")
  if(CPACK_NSIS_INSTALLED_ICON_NAME)
    string(REGEX REPLACE ",[0-9]+$" "" icon_path "${CPACK_NSIS_INSTALLED_ICON_NAME}")
    vsk_require_member("${tree}" "${icon_path}" CPACK_NSIS_INSTALLED_ICON_NAME)
    vsk_member_name(icon "${CPACK_NSIS_INSTALLED_ICON_NAME}")
    vsk_ini_line(ini display_icon "${icon}")
  endif()
  vsk_ini_line(ini url_info_about "${CPACK_NSIS_URL_INFO_ABOUT}")
  vsk_ini_line(ini help_link "${CPACK_NSIS_HELP_LINK}")
  vsk_ini_line(ini contact "${CPACK_NSIS_CONTACT}")

  vsk_license_file(license)
  if(license)
    vsk_write_license("${license}" "${first}/Installer/License.txt")
    vsk_ini_line(ini license "Installer\\License.txt")
    vsk_localised_licenses(localised "${first}")
    string(APPEND ini "${localised}")
  endif()
  if(CPACK_VSK_README)
    vsk_require_member("${tree}" "${CPACK_VSK_README}" CPACK_VSK_README)
    vsk_member_name(readme "${CPACK_VSK_README}")
    vsk_ini_line(ini readme "${readme}")
  endif()
  if(CPACK_NSIS_MUI_FINISHPAGE_RUN)
    vsk_exe_folder(exe_folder)
    string(REGEX REPLACE "^/+" "" run_path "${exe_folder}/${CPACK_NSIS_MUI_FINISHPAGE_RUN}")
    vsk_require_member("${tree}" "${run_path}" CPACK_NSIS_MUI_FINISHPAGE_RUN)
    vsk_member_name(run "${run_path}")
    vsk_ini_line(ini run "${run}")
  endif()

  # The Start-menu folder holds the Uninstall link at least, as with NSIS.
  vsk_ini_line(ini start_menu_folder "${folder}")
  vsk_program_shortcuts(shortcuts desktop "${tree}")
  vsk_menu_link_shortcuts(links "${tree}")
  string(APPEND ini "${shortcuts}${links}")
  vsk_ini_line(ini desktop_shortcut "${desktop}")

  if(CPACK_NSIS_MODIFY_PATH)
    vsk_exe_folder(path_folder)
    vsk_member_name(path_folder "${path_folder}")
    vsk_ini_line(ini modify_path "${path_folder}")
    if(CPACK_VSK_PATH_DEFAULT)
      if(NOT CPACK_VSK_PATH_DEFAULT MATCHES "^(none|user|machine)$")
        vsk_fail("CPACK_VSK_PATH_DEFAULT is none, user or machine, not "
                 "\"${CPACK_VSK_PATH_DEFAULT}\".")
      endif()
      vsk_ini_line(ini path_default "${CPACK_VSK_PATH_DEFAULT}")
    endif()
  endif()
  if(CPACK_VSK_ALLOW_DOWNGRADE)
    vsk_ini_line(ini allow_downgrade yes)
  endif()
  vsk_ini_line(ini migrate_uninstall_key "${CPACK_VSK_MIGRATE_UNINSTALL_KEY}")

  vsk_component_sections(sections)
  string(APPEND ini "${sections}")
  file(WRITE "${first}/Installer/Setup.ini" "${ini}")
endfunction()

# ---------------------------------------------------------------------------
# Signing, packing, stamping

# Runs the vendor's signing command on `file`: <file> stands for the file,
# <signed> (when the tool writes a new file) for the signed copy, which
# then replaces it.
function(vsk_sign file)
  if(NOT CPACK_VSK_SIGN_COMMAND)
    return()
  endif()
  set(signed "${file}.signed")
  file(REMOVE "${signed}")
  set(command "")
  foreach(argument IN LISTS CPACK_VSK_SIGN_COMMAND)
    string(REPLACE "<file>" "${file}" argument "${argument}")
    string(REPLACE "<signed>" "${signed}" argument "${argument}")
    list(APPEND command "${argument}")
  endforeach()
  vsk_run(${command})
  if(CPACK_VSK_SIGN_COMMAND MATCHES "<signed>")
    if(NOT EXISTS "${signed}")
      vsk_fail("the signing command wrote no ${signed}.")
    endif()
    file(RENAME "${signed}" "${file}")
  endif()
endfunction()

# The setup's icon: CPACK_VSK_ICON, else NSIS's installer icon, else
# CPACK_PACKAGE_ICON when it is an icon (for NSIS it is usually the pages'
# header bitmap, which this setup does not show).
function(vsk_setup_icon out)
  set(icon "")
  if(CPACK_VSK_ICON)
    set(icon "${CPACK_VSK_ICON}")
  elseif(CPACK_NSIS_MUI_ICON)
    set(icon "${CPACK_NSIS_MUI_ICON}")
  elseif(CPACK_PACKAGE_ICON MATCHES "\\.[iI][cC][oO]$")
    set(icon "${CPACK_PACKAGE_ICON}")
  endif()
  if(CPACK_PACKAGE_ICON AND NOT CPACK_PACKAGE_ICON MATCHES "\\.[iI][cC][oO]$")
    vsk_warn("CPACK_PACKAGE_ICON (${CPACK_PACKAGE_ICON}) is no .ico: NSIS's header bitmap is "
             "not supported and is ignored; the setup's icon is CPACK_NSIS_MUI_ICON.")
  endif()
  if(icon AND NOT EXISTS "${icon}")
    vsk_fail("the setup's icon ${icon} does not exist.")
  endif()
  set(${out} "${icon}" PARENT_SCOPE)
endfunction()

# Packs the install tree. A vskarc without an LZMA encoder (the Windows
# vskarc.exe) packs with lh5 instead, and says so.
function(vsk_pack_tree archive tree)
  file(GLOB entries RELATIVE "${tree}" "${tree}/*")
  if(NOT entries)
    vsk_fail("the install tree is empty: nothing to install.")
  endif()
  list(SORT entries)
  set(method lzma)
  if(CPACK_VSK_METHOD)
    set(method "${CPACK_VSK_METHOD}")
  endif()
  set(create "${CPACK_VSK_VSKARC}" create "${archive}" -C "${tree}" ${entries} --no-progress)
  execute_process(COMMAND ${create} --method ${method} RESULT_VARIABLE status
                  OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(status EQUAL 0)
    return()
  endif()
  if(method STREQUAL "lzma" AND out MATCHES "ELzmaEncoderUnavailable")
    vsk_warn("${CPACK_VSK_VSKARC} cannot write LZMA members (built without liblzma, as the "
             "Windows vskarc.exe is): the install tree is packed with lh5, and the setup is "
             "larger. Pack on Linux with the native SDK's vskarc for LZMA.")
    vsk_run(${create} --method lh5)
    return()
  endif()
  string(REPLACE ";" " " command "${create}")
  vsk_fail("${command} --method ${method} failed (${status}):\n${out}")
endfunction()

function(vsk_branding out)
  # The numeric version takes 1 to 4 numbers: the leading ones of the
  # package's version (1.2.3-rc1 gives 1.2.3).
  string(REGEX MATCH "^[0-9]+(\\.[0-9]+)?(\\.[0-9]+)?(\\.[0-9]+)?" numeric
               "${CPACK_PACKAGE_VERSION}")
  set(copyright "${CPACK_VSK_COPYRIGHT}")
  if(copyright STREQUAL "")
    set(copyright "Copyright © ${CPACK_PACKAGE_VENDOR}")
  endif()
  set(branding --version-info "ProductName=${CPACK_PACKAGE_NAME}"
               --version-info "CompanyName=${CPACK_PACKAGE_VENDOR}"
               --version-info "FileDescription=${CPACK_PACKAGE_NAME} Setup"
               --version-info "LegalCopyright=${copyright}"
               --execution-level "${CPACK_VSK_EXECUTION_LEVEL}")
  if(numeric)
    list(APPEND branding --version-info "ProductVersion=${numeric}"
                         --version-info "FileVersion=${numeric}")
  endif()
  vsk_setup_icon(icon)
  if(icon)
    list(APPEND branding --icon "${icon}")
  endif()
  set(${out} "${branding}" PARENT_SCOPE)
endfunction()

# ---------------------------------------------------------------------------

# Tests include this file for its functions alone.
if(VSK_CPACK_FUNCTIONS_ONLY)
  return()
endif()

vsk_check_inputs()
vsk_warn_unhandled_variables()
vsk_branding(branding)  # checks the icon before anything is packed

set(work "${CPACK_TOPLEVEL_DIRECTORY}/vsk")
set(tree "${work}/tree")
file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}/first/Installer")
vsk_merge_component_trees("${CPACK_TEMPORARY_DIRECTORY}" "${tree}")
vsk_write_settings("${work}/first" "${tree}")

# The installer program is also the uninstaller (it copies itself as
# Uninstall.exe): signing it before packing signs both.
file(COPY_FILE "${CPACK_VSK_INSTALLER}" "${work}/first/Installer/Varnskell.exe")
vsk_sign("${work}/first/Installer/Varnskell.exe")

vsk_pack_tree("${work}/second.vsk" "${tree}")
vsk_run("${CPACK_VSK_VSKARC}" create "${work}/first.vsk" -C "${work}/first" Installer
        --no-progress)

set(setup "${CPACK_TOPLEVEL_DIRECTORY}/${CPACK_PACKAGE_FILE_NAME}.exe")
vsk_run("${CPACK_VSK_VSKARC}" stamp "${CPACK_VSK_LAUNCHER}" "${work}/first.vsk"
        "${work}/second.vsk" -o "${setup}" ${branding})
# Signing comes last: anything written into the setup afterwards would break
# the signature. The payload must still be found behind it.
vsk_sign("${setup}")
if(CPACK_VSK_SIGN_COMMAND)
  vsk_run("${CPACK_VSK_VSKARC}" payload "${setup}")
endif()
set(CPACK_EXTERNAL_BUILT_PACKAGES "${setup}")
