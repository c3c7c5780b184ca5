// The clipboard service over Qt's system clipboard (X11 and Wayland alike).
#pragma once

#include "../Platform.h"

class QtClipboardService final : public IFMXExtendedClipboardService {
public:
    bool HasImage() override;
    std::unique_ptr<TBitmapSurface> GetImage() override;
};
