#pragma once

namespace pv {

// Keeps Qt's own warnings (decoder chatter about odd colour profiles or damaged data) away
// from the user, who sees each failure once, by file. PENCILVANE_DEBUG=1 lets them through.
void quietQtMessages();

}  // namespace pv
