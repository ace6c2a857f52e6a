@echo off
rem Installs Korvane Tools. The first argument, if any, names a file that
rem records the installation (the tests read it).
if not "%~1"=="" echo Korvane Tools installed> "%~1"
exit /b 3010
