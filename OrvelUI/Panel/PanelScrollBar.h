#pragma once

class QAbstractScrollArea;

namespace orvel::PanelScrollBar {

// Gives a scroll area of the panel a slim rounded scroll bar without arrows, in the theme's
// colours, kept in step with the appearance. The desktop style's bar is wide and light in the
// dark appearance.
void apply(QAbstractScrollArea& area);

} // namespace orvel::PanelScrollBar
