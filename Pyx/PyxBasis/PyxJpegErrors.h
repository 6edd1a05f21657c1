// libjpeg's errors as a caller of this code base takes them: nothing is printed, and a
// fatal error jumps back to the caller's setjmp on `jump` (Arm fills the handlers):
//
//   Pyx::JpegErrorTrap trap;
//   info.err = trap.Arm();
//   if (setjmp(trap.jump)) { /* destroy `info`, fail */ }
#pragma once

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace Pyx {

struct JpegErrorTrap {
    jpeg_error_mgr manager;
    std::jmp_buf jump;

    jpeg_error_mgr* Arm() {
        jpeg_std_error(&manager);
        manager.error_exit = [](j_common_ptr info) {
            std::longjmp(reinterpret_cast<JpegErrorTrap*>(info->err)->jump, 1);
        };
        manager.emit_message = [](j_common_ptr, int) {};
        manager.output_message = [](j_common_ptr) {};
        return &manager;
    }
};

}  // namespace Pyx
