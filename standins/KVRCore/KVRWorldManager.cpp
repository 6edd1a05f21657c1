#include "standins/KVRCore/KVRWorldManager.h"

void KVRHome::DeleteHomeContents(bool, bool) {
    objects_ = 0;
    ++deletes_;
}
