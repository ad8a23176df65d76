// The page's side of dvx's host files for the browser
// (platform/terminal/*_web.cpp), linked into the dvx module with
// --js-library. Each call goes to the object the page gives the module as
// `dvxPage`: show(glyphs, attributes, column, row, visible) with the 80 x 25
// cells (Unicode glyphs, attribute bytes), peekKey() and takeKey() (the
// oldest key typed, -1 when none, -2 when the input has ended), takeBreak()
// (true once for a break typed), tone(hz) (0: silence).
mergeInto(LibraryManager.library, {
  dvx_page_show: function (glyphs, attributes, column, row, visible) {
    const cells = 80 * 25;
    Module["dvxPage"].show(HEAPU16.subarray(glyphs >> 1, (glyphs >> 1) + cells),
      HEAPU8.subarray(attributes, attributes + cells), column, row, visible !== 0);
  },
  dvx_page_peek_key: function () {
    return Module["dvxPage"].peekKey();
  },
  dvx_page_take_key: function () {
    return Module["dvxPage"].takeKey();
  },
  dvx_page_take_break: function () {
    return Module["dvxPage"].takeBreak() ? 1 : 0;
  },
  dvx_page_tone: function (hz) {
    Module["dvxPage"].tone(hz);
  },
});
