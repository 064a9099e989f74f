#pragma once

namespace velmora::ui {

// Makes every tab row known to assistive technology as a list of page tabs, as QTabBar's
// were: a screen reader names each tab, tells which one is selected and can select one.
// Safe to call more than once.
void InstallTabStripAccessibility();

}  // namespace velmora::ui
