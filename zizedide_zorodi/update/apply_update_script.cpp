#include "zizedide_zorodi/update/apply_update_script.h"

namespace zorodi {

std::string windows_apply_update_script() {
    return "@echo off\r\n"
           "ping 127.0.0.1 -n 3 > nul\r\n"
           "move /Y \"%~1\" \"%~2\"\r\n"
           "start \"\" \"%~2\"\r\n"
           "del \"%~f0\"\r\n";
}

std::string posix_apply_update_script() {
    return "#!/bin/sh\n"
           "while kill -0 \"$1\" 2>/dev/null; do sleep 0.2; done\n"
           "chmod 0755 \"$2\" && mv -f \"$2\" \"$3\"\n"
           "\"$3\" </dev/null >/dev/null 2>&1 &\n"
           "rm -f \"$0\"\n";
}

} // namespace zorodi
