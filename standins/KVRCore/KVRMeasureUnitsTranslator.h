// The home model's unit translator: the process-wide default unit of measurement and the
// units that conversions go from and to (0 metric, 1 imperial).
#pragma once

#include <atomic>
#include <cstdint>

class KVRMeasureUnitsTranslator {
public:
    static KVRMeasureUnitsTranslator* GetInstance();

    void ResetDefaultUnit(int32_t unit) { defaultUnit_ = unit; }
    void ResetDefaultSrcUnit(int32_t unit) { srcUnit_ = unit; }
    void ResetDefaultDestUnit(int32_t unit) { destUnit_ = unit; }
    int32_t GetDefaultUnit() const { return defaultUnit_; }
    int32_t GetDefaultSrcUnit() const { return srcUnit_; }
    int32_t GetDefaultDestUnit() const { return destUnit_; }

private:
    std::atomic<int32_t> defaultUnit_{0};
    std::atomic<int32_t> srcUnit_{0};
    std::atomic<int32_t> destUnit_{0};
};
