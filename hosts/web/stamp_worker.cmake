# Writes the page's worker: the list of the page's files and a version made
# from their contents, so that any change to the page makes a new worker.
#   cmake -DSITE=dir -DTEMPLATE=file -DOUTPUT=file -DFILES=a,b,... -P stamp_worker.cmake
set(sums "")
set(names "")
string(REPLACE "," ";" FILES "${FILES}")
foreach(name ${FILES})
    file(SHA256 ${SITE}/${name} sum)
    string(APPEND sums "${name} ${sum}\n")
    if(names)
        string(APPEND names ", ")
    endif()
    string(APPEND names "'${name}'")
endforeach()
string(SHA256 whole "${sums}")
string(SUBSTRING ${whole} 0 16 VERSION)
set(FILES ${names})
configure_file(${TEMPLATE} ${OUTPUT} @ONLY)
