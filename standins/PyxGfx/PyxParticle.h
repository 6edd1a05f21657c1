// Scene particles: the place of an object in the scene. A particle has a position and an
// orientation (a unit quaternion) relative to its parent particle; the global position
// adds the parents' positions, each turned by its parent's global orientation.
// LocalToLocal re-expresses an orientation given in one particle's space in another's.
// Quaternion::GetEulerAngles gives (x pitch, y yaw, z roll) in radians.
//
// Every change of a particle's parent, position or orientation counts once in a
// count for the process (GetChangeCount), so that a viewer learns in constant
// time whether anything in the scene moved since it last looked. A particle may
// also have one observer (SetObserver), told of each change of that particle, so
// that its owner learns which of many particles moved without looking at them all.
#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>

#include "Pyx/PyxBasis/PyxVector.h"

namespace Pyx {

struct Quaternion {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 1.0f;

    Quaternion operator*(const Quaternion& o) const {
        return {w * o.x + x * o.w + y * o.z - z * o.y, w * o.y - x * o.z + y * o.w + z * o.x,
                w * o.z + x * o.y - y * o.x + z * o.w, w * o.w - x * o.x - y * o.y - z * o.z};
    }
    Quaternion Conjugate() const { return {-x, -y, -z, w}; }
    Vector3 Rotate(const Vector3& v) const {
        const Quaternion p{v.x, v.y, v.z, 0.0f};
        const Quaternion r = (*this) * p * Conjugate();
        return {r.x, r.y, r.z};
    }
    static Quaternion FromYaw(float radians) { return {0.0f, std::sin(radians / 2), 0.0f, std::cos(radians / 2)}; }
    Vector3 GetEulerAngles() const {
        const float sinp = 2.0f * (w * x - y * z);
        const float pitch = std::fabs(sinp) >= 1.0f ? std::copysign(1.5707963f, sinp) : std::asin(sinp);
        const float yaw = std::atan2(2.0f * (w * y + x * z), 1.0f - 2.0f * (x * x + y * y));
        const float roll = std::atan2(2.0f * (w * z + x * y), 1.0f - 2.0f * (x * x + z * z));
        return {pitch, yaw, roll};
    }
};

class ParticleObserver {
public:
    virtual void ParticleChanged() = 0;

protected:
    ~ParticleObserver() = default;
};

class Particle {
public:
    // Not owned; null: none.
    void SetObserver(ParticleObserver* observer) { observer_ = observer; }
    void SetParent(Particle* parent) {
        parent_ = parent;
        Changed();
    }
    Particle* GetParent() const { return parent_; }
    const Vector3& GetPosition() const { return position_; }
    void SetPosition(const Vector3& p) {
        position_ = p;
        Changed();
    }
    const Quaternion& GetOrientation() const { return orientation_; }
    void SetOrientation(const Quaternion& q) {
        orientation_ = q;
        Changed();
    }
    static uint64_t GetChangeCount() { return changes_.load(std::memory_order_relaxed); }

    Quaternion GetGlobalOrientation() const {
        return parent_ ? parent_->GetGlobalOrientation() * orientation_ : orientation_;
    }
    Vector3 GetGlobalPosition() const {
        if (!parent_) return position_;
        const Vector3 base = parent_->GetGlobalPosition();
        const Vector3 turned = parent_->GetGlobalOrientation().Rotate(position_);
        return {base.x + turned.x, base.y + turned.y, base.z + turned.z};
    }
    // `q` given in `from`'s space, expressed in `to`'s space (null: the scene's).
    static Quaternion LocalToLocal(const Particle* from, const Particle* to, const Quaternion& q) {
        const Quaternion global = from ? from->GetGlobalOrientation() * q : q;
        return to ? to->GetGlobalOrientation().Conjugate() * global : global;
    }

private:
    void Changed() {
        changes_.fetch_add(1, std::memory_order_relaxed);
        if (observer_) observer_->ParticleChanged();
    }
    static inline std::atomic<uint64_t> changes_{0};
    ParticleObserver* observer_ = nullptr;
    Particle* parent_ = nullptr;
    Vector3 position_;
    Quaternion orientation_;
};

}  // namespace Pyx
