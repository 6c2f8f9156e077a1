# Writes OUTPUT, the data-sheet guide GUIDE as it is installed: its links to
# the READMEs beside it in the documents folder, where they are installed
# too, rather than up the source tree.
file(READ "${GUIDE}" text)
string(REPLACE "](../standin/README.md" "](standin-README.md" text "${text}")
string(REPLACE "](../README.md" "](README.md" text "${text}")
file(WRITE "${OUTPUT}" "${text}")
