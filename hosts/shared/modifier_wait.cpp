/*
 * Delays a modifier's press until settle_modifier finds it has outlasted the wait, modifier_key
 * sees it released alone, or modifier_chord swallows it, all through the caller's ModifierWait.
 */
#include "shared/modifier_wait.h"

ModifierSeen modifier_key(ModifierWait& w, bool down, bool waits, uint64_t now) {
    if (!waits && !w.since && !w.chord) return down ? ModifierSeen::held : ModifierSeen::let_go;
    // A repeated press while the key is down stops here, so it doesn't restart the wait.
    if (down == w.down) return ModifierSeen::same;
    w.down = down;
    if (down) {
        // The clock's 0 means "not waiting": a press at 0 waits from 1.
        w.since = now ? now : 1;
        return ModifierSeen::same;
    }
    if (w.chord) {
        w.chord = false;
        return ModifierSeen::same;
    }
    if (w.since) {
        // Released alone: a tap the program sees for a moment.
        w.since = 0;
        w.release_at = now + modifier_tap_ms;
        return ModifierSeen::held;
    }
    return ModifierSeen::let_go;
}

void modifier_chord(ModifierWait& w) {
    // A modifier already shown as held isn't marked, so its release still gets through.
    if (w.since) w.chord = true;
    w.since = 0;
}

ModifierSeen settle_modifier(ModifierWait& w, uint64_t now, uint64_t& due) {
    ModifierSeen seen = ModifierSeen::same;
    if (w.since && now - w.since >= chord_delay_ms) {
        w.since = 0;
        seen = ModifierSeen::held;
    }
    if (w.release_at && now >= w.release_at) {
        w.release_at = 0;
        // Pressed at 1000 and released at 1040, a tap ends at 1100; if the key is down again by
        // then, it stays held.
        if (!w.down)
            seen = ModifierSeen::let_go;
        else if (seen == ModifierSeen::same)
            seen = ModifierSeen::held;
    }
    auto sooner = [&due](uint64_t t) { due = due == 0 || t < due ? t : due; };
    if (w.since) sooner(w.since + chord_delay_ms);
    if (w.release_at) sooner(w.release_at);
    return seen;
}
