// A picture slide: a bitmap of its database shown on a 2D canvas, scaled to fit
// the window with its proportions kept and centred; it fades in, shows for its
// show time (or stays while its show-build flag pauses the slideshow) and fades
// or cross-fades out. A tip picture uses the scale of the last other picture.
#pragma once

#include "KVRSlide.h"
#include "Pyx/PyxBasis/PyxRectList.h"

namespace Pyx {
class Canvas;
class Bitmap;
}  // namespace Pyx

class KVRPictureSlide : public KVRSlide {
public:
    explicit KVRPictureSlide(const Pyx::PString& databaseName = Pyx::PString(u"Slides"));
    ~KVRPictureSlide() override;

    bool Init(const Pyx::PString& fileName, uint32_t counter) override;
    void Done() override;
    bool Load(const Pyx::ConfigData& node) override;
    bool Save(Pyx::ConfigData& node) const override;
    const Pyx::PString& GetType() const override;
    bool Play() override;
    float GetShowtime() const override { return showTime; }

    bool GetShowBuild() const { return showBuild; }
    Pyx::Canvas* GetCanvas() const { return canvas; }

    static void SetDefaultShowTime(float seconds) { defaultShowTime = seconds; }
    static float GetDefaultShowTime() { return defaultShowTime; }
    static float defaultShowTime;

protected:
    bool FadeIn() override;
    bool FadeOut() override;
    bool CrossFadeOut() override;
    bool IsPlaying() override;

private:
    friend class KVRMovieSlide;

    Pyx::Canvas* canvas = nullptr;
    Pyx::Bitmap* bitmap = nullptr;
    float showTime;
    Pyx::RectList updateRegion;
    bool showBuild = false;
};
