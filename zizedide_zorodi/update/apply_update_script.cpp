#include "zizedide_zorodi/update/apply_update_script.h"

namespace zorodi {

std::string windows_apply_update_script() {
    // The new copy runs under this script again, at :watch, which notes its end while the waiting part
    // still asks for it; after the wait the script is gone, so a copy that stays up leaves nothing behind.
    // The watcher reads the path from its environment, never from a command line that cmd parses anew. A
    // move is judged by whether its source is gone: not every cmd sets an error level for a failed one.
    return "@echo off\r\n"
           "if \"%~1\"==\":watch\" goto watch\r\n"
           "ping 127.0.0.1 -n 3 > nul\r\n"
           "del \"%~2.exited\" \"%~2.waiting\" 2> nul\r\n"
           "if not exist \"%~1\" goto start\r\n"
           "copy /b /y \"%~2\" \"%~2.previous\" > nul\r\n"
           "if errorlevel 1 goto start\r\n"
           "move /y \"%~1\" \"%~2\" > nul\r\n"
           "if exist \"%~1\" goto start\r\n"
           "echo.> \"%~2.waiting\"\r\n"
           "set \"ZORODI_UPDATED=%~2\"\r\n"
           "start \"\" /b cmd /c call \"%~f0\" :watch\r\n"
           "ping 127.0.0.1 -n 4 > nul\r\n"
           "del \"%~2.waiting\" 2> nul\r\n"
           "if not exist \"%~2.exited\" goto done\r\n"
           "del \"%~2.exited\" 2> nul\r\n"
           "move /y \"%~2.previous\" \"%~2\" > nul\r\n"
           "if exist \"%~2.previous\" goto done\r\n"
           "echo.> \"%~dp2_update_restored\"\r\n"
           ":start\r\n"
           "start \"\" \"%~2\"\r\n"
           ":done\r\n"
           "del \"%~f0\"\r\n"
           "goto :eof\r\n"
           ":watch\r\n"
           "\"%ZORODI_UPDATED%\"\r\n"
           "if exist \"%ZORODI_UPDATED%.waiting\" echo.> \"%ZORODI_UPDATED%.exited\"\r\n";
}

std::string posix_apply_update_script() {
    return "#!/bin/sh\n"
           "# kill -0 also reaches a process that has exited but is not reaped yet; its state in /proc "
           "tells.\n"
           "alive() {\n"
           "  kill -0 \"$1\" 2>/dev/null || return 1\n"
           "  [ -d /proc/self ] || return 0\n"
           "  state=$(sed -n '1s/^.*) \\([A-Za-z]\\).*$/\\1/p' \"/proc/$1/stat\" 2>/dev/null)\n"
           "  case \"$state\" in Z|X|x|'') return 1 ;; esac\n"
           "}\n"
           "start() { \"$1\" </dev/null >/dev/null 2>&1 & }\n"
           "while alive \"$1\"; do sleep 0.2; done\n"
           "if [ -f \"$2\" ] && [ ! -L \"$2\" ] && rm -f \"$3.previous\" &&\n"
           "   { ln \"$3\" \"$3.previous\" 2>/dev/null || cp -p \"$3\" \"$3.previous\"; } &&\n"
           "   [ ! -L \"$2\" ] && mv -f \"$2\" \"$3\"; then\n"
           "  start \"$3\"\n"
           "  child=$!\n"
           "  n=0\n"
           "  while [ $n -lt 15 ] && alive $child; do sleep 0.2; n=$((n + 1)); done\n"
           "  if ! alive $child && mv -f \"$3.previous\" \"$3\"; then\n"
           "    : > \"${3%/*}/_update_restored\"\n"
           "    start \"$3\"\n"
           "  fi\n"
           "else\n"
           "  start \"$3\"\n"
           "fi\n"
           "rm -f \"$0\"\n";
}

} // namespace zorodi
