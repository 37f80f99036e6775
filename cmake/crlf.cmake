# Copies the text file IN to OUT with CRLF line ends, as Notepad and the
# other tools of Windows want them:
#   cmake -DIN=page.utf8 -DOUT=page.txt -P cmake/crlf.cmake
file(READ "${IN}" text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUT}" "${text}")
