#include "kiv-host/testing/xtest_input.h"

#include "kiv-host/window/event.h"

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <array>
#include <cstdlib>
#include <cstring>

namespace kiv_host::testing {

namespace {

namespace modifier = kiv_host::window::modifier;

// The modifier keys a keyboard holds for the desktop's bits, in the order they go down.
constexpr std::array<std::pair<uint32_t, uint32_t>, 4> MODIFIER_KEYS = {{
    {modifier::CONTROL, 0xffe3},  // Control_L
    {modifier::SHIFT, 0xffe1},    // Shift_L
    {modifier::OPTION, 0xffe9},   // Alt_L
    {modifier::COMMAND, 0xffeb},  // Super_L
}};
constexpr uint32_t SHIFT_L = 0xffe1;

// The key symbol of a character: Latin-1 ones are their own, the rest are Unicode symbols.
uint32_t keysym_of(char32_t c) {
    if ((c >= 0x20 && c <= 0x7e) || (c >= 0xa0 && c <= 0xff)) return uint32_t(c);
    if (c == '\n' || c == '\r') return 0xff0d;  // Return
    if (c == '\t') return 0xff09;               // Tab
    return 0x01000000u | uint32_t(c);
}

}  // namespace

XtestInput::XtestInput(const std::string& display) {
    int screen_number = 0;
    xcb_connection_t* connection = xcb_connect(display.c_str(), &screen_number);
    if (!connection || xcb_connection_has_error(connection)) {
        if (connection) xcb_disconnect(connection);
        m_problem = "cannot connect to the X display " + display;
        return;
    }
    const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(connection, &xcb_test_id);
    if (!xtest || !xtest->present) {
        xcb_disconnect(connection);
        m_problem = "the X server on " + display + " has no XTEST extension";
        return;
    }
    const xcb_setup_t* setup = xcb_get_setup(connection);
    auto screens = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screen_number && screens.rem; ++i) xcb_screen_next(&screens);
    m_root = screens.data->root;
    m_min_keycode = setup->min_keycode;
    static constexpr char MARK[] = "_KIV_TEST_MARK";
    auto* atom = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof MARK - 1, MARK), nullptr);
    if (atom) m_mark_atom = atom->atom;
    std::free(atom);
    m_connection = connection;
    load_mapping();
}

XtestInput::~XtestInput() {
    if (!m_connection) return;
    // A spare key given a character goes back to making none, and no key stays held.
    if (m_spare) {
        std::vector<xcb_keysym_t> none(m_per_keycode, 0);
        xcb_change_keyboard_mapping(m_connection, 1, *m_spare, m_per_keycode, none.data());
    }
    for (const auto& [bit, keysym] : MODIFIER_KEYS) key_up(keysym);
    for (int b = 1; b <= 3; ++b) fake(XCB_BUTTON_RELEASE, uint8_t(b));
    sync();
    xcb_disconnect(m_connection);
}

void XtestInput::load_mapping() {
    const xcb_setup_t* setup = xcb_get_setup(m_connection);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    auto* reply = xcb_get_keyboard_mapping_reply(
        m_connection, xcb_get_keyboard_mapping(m_connection, setup->min_keycode, uint8_t(count)), nullptr);
    if (!reply) return;
    m_per_keycode = reply->keysyms_per_keycode;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
    m_keysyms.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(reply));
    std::free(reply);
}

std::optional<XtestInput::Place> XtestInput::place_of(uint32_t keysym) {
    if (!m_per_keycode) return std::nullopt;
    const size_t keys = m_keysyms.size() / m_per_keycode;
    // The unshifted level first, so that a symbol on two keys comes from its plain one.
    for (int level = 0; level < std::min<int>(2, m_per_keycode); ++level)
        for (size_t k = 0; k < keys; ++k)
            if (m_keysyms[k * m_per_keycode + size_t(level)] == keysym)
                return Place{uint8_t(m_min_keycode + k), level == 1};
    return std::nullopt;
}

void XtestInput::fake(uint8_t type, uint8_t detail, int x, int y) {
    xcb_test_fake_input(m_connection, type, detail, XCB_CURRENT_TIME, type == XCB_MOTION_NOTIFY ? m_root : XCB_NONE,
                        int16_t(x), int16_t(y), 0);
}

bool XtestInput::key_down(uint32_t keysym) {
    if (!m_connection) return false;
    const auto place = place_of(keysym);
    if (!place) return false;
    fake(XCB_KEY_PRESS, place->keycode);
    return true;
}

bool XtestInput::key_up(uint32_t keysym) {
    if (!m_connection) return false;
    const auto place = place_of(keysym);
    if (!place) return false;
    fake(XCB_KEY_RELEASE, place->keycode);
    return true;
}

void XtestInput::modifiers_down(uint32_t modifiers) {
    for (const auto& [bit, keysym] : MODIFIER_KEYS)
        if (modifiers & bit) key_down(keysym);
}

void XtestInput::modifiers_up(uint32_t modifiers) {
    for (auto at = MODIFIER_KEYS.rbegin(); at != MODIFIER_KEYS.rend(); ++at)
        if (modifiers & at->first) key_up(at->second);
}

bool XtestInput::key(uint32_t keysym, uint32_t modifiers) {
    if (!m_connection) return false;
    const auto place = place_of(keysym);
    if (!place) return false;
    if (place->shifted) modifiers |= modifier::SHIFT;
    modifiers_down(modifiers);
    fake(XCB_KEY_PRESS, place->keycode);
    fake(XCB_KEY_RELEASE, place->keycode);
    modifiers_up(modifiers);
    return true;
}

bool XtestInput::type_character(char32_t character) {
    if (!m_connection) return false;
    const uint32_t keysym = keysym_of(character);
    if (place_of(keysym)) return key(keysym);
    // A key that makes nothing carries the character for now.
    if (!m_spare) {
        const size_t keys = m_per_keycode ? m_keysyms.size() / m_per_keycode : 0;
        // From the top down: the low keys are the ones a layout may still fill.
        for (size_t k = keys; k-- > 0 && !m_spare;) {
            bool empty = true;
            for (int l = 0; l < m_per_keycode; ++l) empty = empty && m_keysyms[k * m_per_keycode + size_t(l)] == 0;
            if (empty) m_spare = uint8_t(m_min_keycode + k);
        }
        if (!m_spare) return false;
    }
    std::vector<xcb_keysym_t> syms(m_per_keycode, keysym);
    xcb_change_keyboard_mapping(m_connection, 1, *m_spare, m_per_keycode, syms.data());
    const size_t at = size_t(*m_spare - m_min_keycode) * m_per_keycode;
    for (int l = 0; l < m_per_keycode; ++l) m_keysyms[at + size_t(l)] = keysym;
    return key(keysym);
}

void XtestInput::move(int x, int y) {
    if (m_connection) fake(XCB_MOTION_NOTIFY, 0, x, y);
}

void XtestInput::button(int button, bool down) {
    if (m_connection) fake(down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, uint8_t(button));
}

void XtestInput::wheel(int notches_y, int notches_x) {
    if (!m_connection) return;
    const auto turn = [this](int notches, uint8_t back, uint8_t forward) {
        for (int i = 0; i < std::abs(notches); ++i) {
            fake(XCB_BUTTON_PRESS, notches < 0 ? back : forward);
            fake(XCB_BUTTON_RELEASE, notches < 0 ? back : forward);
        }
    };
    turn(notches_y, 4, 5);
    turn(notches_x, 6, 7);
}

void XtestInput::focus(uint32_t window) {
    if (m_connection) xcb_set_input_focus(m_connection, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME);
}

void XtestInput::raise(uint32_t window) {
    if (!m_connection) return;
    const uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(m_connection, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
}

uint32_t XtestInput::focused() const {
    if (!m_connection) return 0;
    auto* reply = xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr);
    const uint32_t window = reply ? reply->focus : 0;
    std::free(reply);
    return window;
}

bool XtestInput::viewable(uint32_t window) const {
    if (!m_connection) return false;
    auto* reply = xcb_get_window_attributes_reply(m_connection, xcb_get_window_attributes(m_connection, window), nullptr);
    const bool out = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(reply);
    return out;
}

std::optional<std::pair<int, int>> XtestInput::origin(uint32_t window) const {
    if (!m_connection) return std::nullopt;
    auto* reply = xcb_translate_coordinates_reply(
        m_connection, xcb_translate_coordinates(m_connection, window, m_root, 0, 0), nullptr);
    if (!reply) return std::nullopt;
    const std::pair<int, int> out{reply->dst_x, reply->dst_y};
    std::free(reply);
    return out;
}

uint32_t XtestInput::mark(uint32_t window) {
    if (!m_connection) return 0;
    const uint32_t serial = ++m_marks;
    xcb_client_message_event_t event;
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = m_mark_atom;
    event.data.data32[0] = serial;
    // No event mask: the event goes to the client that made the window.
    xcb_send_event(m_connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    return serial;
}

bool XtestInput::sync() const {
    if (!m_connection) return false;
    auto* reply = xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr);
    std::free(reply);
    return reply != nullptr && !xcb_connection_has_error(m_connection);
}

std::shared_ptr<canvas::Image> XtestInput::read(uint32_t window, int x, int y, int width, int height,
                                                double scale) const {
    if (!m_connection || width <= 0 || height <= 0) return nullptr;
    xcb_generic_error_t* error = nullptr;
    auto* reply = xcb_get_image_reply(
        m_connection,
        xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, int16_t(x), int16_t(y), uint16_t(width),
                      uint16_t(height), ~0u),
        &error);
    std::free(error);
    if (!reply) return nullptr;
    // A 24-bit visual in 32-bit pixels, as Xvfb's screen is: the low three bytes are blue, green, red.
    const auto* data = xcb_get_image_data(reply);
    const int length = xcb_get_image_data_length(reply);
    std::shared_ptr<canvas::Image> image;
    if (reply->depth == 24 && length >= width * height * 4) {
        image = std::make_shared<canvas::Image>(width, height, scale);
        for (int row = 0; row < height; ++row) {
            uint32_t* out = image->row(row);
            std::memcpy(out, data + size_t(row) * size_t(width) * 4, size_t(width) * 4);
            for (int col = 0; col < width; ++col) out[col] |= 0xff000000u;
        }
        image->mark_dirty();
    }
    std::free(reply);
    return image;
}

}  // namespace kiv_host::testing
