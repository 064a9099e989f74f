#pragma once

#include <QString>

class QApplication;

namespace velmora::ui {

// The window's look: one style sheet and a palette for a light, clean skin, with a warm
// accent. Applied once to the whole application.
QString SkinStyleSheet();
void ApplySkin(QApplication& app);
// Makes the skin's pictures (":/velmora/...") available; ApplySkin does it too. Widgets that
// draw them call it, so they have their pictures without the skin's style sheet as well.
void UseSkinResources();

}  // namespace velmora::ui
