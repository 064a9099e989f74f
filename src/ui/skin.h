#pragma once

#include <QString>

class QApplication;

namespace velmora::ui {

// The window's look: one style sheet and a palette for a light, clean skin, with a warm
// accent. Applied once to the whole application.
QString SkinStyleSheet();
void ApplySkin(QApplication& app);

}  // namespace velmora::ui
