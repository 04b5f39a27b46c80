# Writes OUTPUT: the web page's file SOURCE with the one-line change of another
# release, for the program built with it (biaobai-service-page-variant). Run
# with cmake -P at build time.
file(READ "${SOURCE}" text)
get_filename_component(name "${SOURCE}" NAME)
if(name STREQUAL "page.css")
  string(APPEND text "h1 { letter-spacing: 0.02em; }\n")
elseif(name STREQUAL "manifest.webmanifest")
  # A member more, right after the opening brace.
  string(REGEX REPLACE "^{\n" "{\n  \"id\": \"/\",\n" changed "${text}")
  if(changed STREQUAL text)
    message(FATAL_ERROR "${SOURCE} does not begin with a line of its own \"{\"")
  endif()
  set(text "${changed}")
else()
  message(FATAL_ERROR "no change for ${name}")
endif()
file(WRITE "${OUTPUT}" "${text}")
