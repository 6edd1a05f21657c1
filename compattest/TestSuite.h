// PyxExtensionCheck: the test suite of one run.
//
// The runner creates one suite at the start of a run and deletes it at the
// end; the tests are operations on it (TestTable.h) and run on the test worker
// only. It holds the probe mode (2, never changed), the run's hardware record
// (filled by the tests) and lets a long test see that the run was cancelled,
// so it can end early. The probes of the graphics tests keep their state here
// and release it when the suite is deleted (on the worker, whose thread holds
// the OpenGL context).
#pragma once

#include <atomic>
#include <cstdint>

#include "compattest/DiagTypes.h"
#include "compattest/Direct3DProbe.h"
#include "compattest/HardwareRecord.h"
#include "compattest/OpenGLProbe.h"

namespace velmora::compat {

class PyxExtensionCheck {
public:
    PyxExtensionCheck(HardwareRecord& record, const std::atomic<bool>& cancel, RunMode mode)
        : record_(record), cancel_(cancel), mode_(mode) {}
    // The OpenGL probe goes first, then the Direct3D probe.
    virtual ~PyxExtensionCheck() {
        gl_.Release();
        d3d_.Release();
    }
    PyxExtensionCheck(const PyxExtensionCheck&) = delete;
    PyxExtensionCheck& operator=(const PyxExtensionCheck&) = delete;

    int32_t ProbeMode() const { return probeMode_; }
    RunMode Mode() const { return mode_; }
    HardwareRecord& Record() { return record_; }
    // True once the user has cancelled the run.
    bool StopRequested() const { return cancel_.load(); }

    Direct3DProbe& D3D() { return d3d_; }
    OpenGLProbe& GL() { return gl_; }

private:
    int32_t probeMode_ = 2;
    [[maybe_unused]] int32_t spare_ = 0;
    HardwareRecord& record_;
    const std::atomic<bool>& cancel_;
    RunMode mode_;
    Direct3DProbe d3d_;
    OpenGLProbe gl_;
};

}  // namespace velmora::compat
