// The program's calls out to the page (page/shadink-page.js keeps Module.page).
// The waits unwind the program's stack (Asyncify) so that the browser runs its
// events; the page wakes the program up early when input arrives.
mergeInto(LibraryManager.library, {
    web_sleep: function (ms) {
        return Asyncify.handleSleep(function (wakeUp) {
            Module.page.sleep(ms, wakeUp);
        });
    },
    web_now: function () {
        return performance.now();
    },
    web_graphics_attached: function () {
        Module.page.graphicsAttached();
    },
    web_history_changed: function () {
        Module.page.historyChanged();
    },
    web_history_damaged: function () {
        return Module.page.historyDamaged() ? 1 : 0;
    },
    web_display_changed: function () {
        Module.page.displayChanged();
    },
    web_console_line: function (text, length) {
        Module.page.consoleLine(HEAPU8.slice(text, text + length));
    },
    web_keep_file: function (path) {
        return Asyncify.handleAsync(function () {
            return Module.page.keepFile(UTF8ToString(path)).then(function (ok) {
                return ok ? 1 : 0;
            });
        });
    },
    web_run_ended: function (status) {
        Module.page.runEnded(status);
    },
    web_timelapse_begin: function (frames) {
        Module.page.timelapseBegin(frames);
    },
    web_timelapse_frame: function (picture) {
        return Asyncify.handleAsync(function () {
            return Module.page.timelapseFrame(HEAPU8.subarray(picture, picture + 256000)).then(function (ok) {
                return ok ? 1 : 0;
            });
        });
    },
    web_timelapse_end: function (status) {
        Module.page.timelapseEnd(status);
    },
});
