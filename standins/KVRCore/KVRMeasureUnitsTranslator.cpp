/*
 * Hands out the process's one translator, built on first use.
 */
#include "standins/KVRCore/KVRMeasureUnitsTranslator.h"

KVRMeasureUnitsTranslator* KVRMeasureUnitsTranslator::GetInstance() {
    static KVRMeasureUnitsTranslator instance;
    return &instance;
}
