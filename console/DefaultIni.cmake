# Writes the default "DataCenter.ini" at ${INI} unless a file is already there.
if(NOT EXISTS "${INI}")
  file(WRITE "${INI}" "[PORT]\r\nPORT=5001\r\n[OffTime]\r\nOffTime=120\r\n[ServerFlag]\r\nServerFlag=0\r\n")
endif()
