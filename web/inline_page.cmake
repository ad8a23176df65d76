# Puts the page together: index.html with style.css, zip.js, app.js and the
# module (MODULE, with the WebAssembly inside it) in place of their markers.
# cmake -DSOURCE_DIR=web -DMODULE=dvx_web.js -DOUTPUT=dvx.html -DVERSION=x -P inline_page.cmake
cmake_minimum_required(VERSION 3.20)
file(READ ${SOURCE_DIR}/index.html page)
file(READ ${SOURCE_DIR}/style.css style)
file(READ ${SOURCE_DIR}/zip.js zip)
file(READ ${SOURCE_DIR}/app.js app)
file(READ ${MODULE} module)
# Text inside a script element ends at the first "</script": none may hold it.
foreach(part zip app module)
  string(TOLOWER "${${part}}" lower)
  string(FIND "${lower}" "</script" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "${part} holds </script and cannot be put inside the page")
  endif()
endforeach()
# string(REPLACE) rather than configure_file: the scripts hold ${...} and @.
string(REPLACE "/*@STYLE@*/" "${style}" page "${page}")
string(REPLACE "/*@MODULE@*/" "${module}" page "${page}")
string(REPLACE "/*@ZIP@*/" "${zip}" page "${page}")
string(REPLACE "/*@APP@*/" "${app}" page "${page}")
string(REPLACE "@DVX_VERSION@" "${VERSION}" page "${page}")
file(WRITE ${OUTPUT} "${page}")
