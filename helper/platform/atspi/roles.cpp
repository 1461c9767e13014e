// AT-SPI roles to the AX role vocabulary.
#include "platform/atspi/roles.h"

#include <atspi/atspi-constants.h>

namespace helper::platform::atspi {
namespace {

// Translates a numeric AT-SPI role and its state set into AX role names. Roles whose result is
// fixed by the role alone mostly sit in a table of these rows, while the switch in axRoleNames
// answers text, window and dialog roles first and returns before the table is searched. A row for
// a role the switch already handles would therefore never be reached. The strings are literals, so
// rows own nothing.
struct Row {
    AtspiRole atspi;
    const char* role;
    const char* subrole;  // nullptr: none
};

// One row per AT-SPI role that has a counterpart. Text roles and windows,
// whose names depend on states, are handled before this table.
constexpr Row kRoles[] = {
    {ATSPI_ROLE_COMBO_BOX, "AXComboBox", nullptr},
    {ATSPI_ROLE_DOCUMENT_WEB, "AXWebArea", nullptr},
    {ATSPI_ROLE_PUSH_BUTTON, "AXButton", nullptr},
    {ATSPI_ROLE_PUSH_BUTTON_MENU, "AXMenuButton", nullptr},
    {ATSPI_ROLE_TOGGLE_BUTTON, "AXCheckBox", "AXToggle"},
    {ATSPI_ROLE_CHECK_BOX, "AXCheckBox", nullptr},
    {ATSPI_ROLE_RADIO_BUTTON, "AXRadioButton", nullptr},
    {ATSPI_ROLE_LABEL, "AXStaticText", nullptr},
    {ATSPI_ROLE_STATIC, "AXStaticText", nullptr},
    {ATSPI_ROLE_CAPTION, "AXStaticText", nullptr},
    {ATSPI_ROLE_LINK, "AXLink", nullptr},
    {ATSPI_ROLE_HEADING, "AXHeading", nullptr},
    {ATSPI_ROLE_IMAGE, "AXImage", nullptr},
    {ATSPI_ROLE_ICON, "AXImage", nullptr},
    {ATSPI_ROLE_LIST, "AXList", nullptr},
    {ATSPI_ROLE_LIST_BOX, "AXList", nullptr},
    {ATSPI_ROLE_TABLE_ROW, "AXRow", nullptr},
    {ATSPI_ROLE_TREE_ITEM, "AXRow", "AXOutlineRow"},
    {ATSPI_ROLE_TABLE, "AXTable", nullptr},
    {ATSPI_ROLE_TABLE_CELL, "AXCell", nullptr},
    {ATSPI_ROLE_TREE, "AXOutline", nullptr},
    {ATSPI_ROLE_TREE_TABLE, "AXOutline", nullptr},
    {ATSPI_ROLE_MENU_BAR, "AXMenuBar", nullptr},
    {ATSPI_ROLE_MENU, "AXMenu", nullptr},
    {ATSPI_ROLE_POPUP_MENU, "AXMenu", nullptr},
    {ATSPI_ROLE_MENU_ITEM, "AXMenuItem", nullptr},
    {ATSPI_ROLE_CHECK_MENU_ITEM, "AXMenuItem", nullptr},
    {ATSPI_ROLE_RADIO_MENU_ITEM, "AXMenuItem", nullptr},
    {ATSPI_ROLE_PAGE_TAB_LIST, "AXTabGroup", nullptr},
    {ATSPI_ROLE_PAGE_TAB, "AXRadioButton", "AXTabButton"},
    {ATSPI_ROLE_SCROLL_PANE, "AXScrollArea", nullptr},
    {ATSPI_ROLE_SCROLL_BAR, "AXScrollBar", nullptr},
    {ATSPI_ROLE_SLIDER, "AXSlider", nullptr},
    {ATSPI_ROLE_SPIN_BUTTON, "AXIncrementor", nullptr},
    {ATSPI_ROLE_PROGRESS_BAR, "AXProgressIndicator", nullptr},
    {ATSPI_ROLE_TOOL_BAR, "AXToolbar", nullptr},
    {ATSPI_ROLE_SPLIT_PANE, "AXSplitGroup", nullptr},
    {ATSPI_ROLE_APPLICATION, "AXApplication", nullptr},
    {ATSPI_ROLE_PANEL, "AXGroup", nullptr},
    {ATSPI_ROLE_FILLER, "AXGroup", nullptr},
    {ATSPI_ROLE_SECTION, "AXGroup", nullptr},
    {ATSPI_ROLE_GROUPING, "AXGroup", nullptr},
    {ATSPI_ROLE_FORM, "AXGroup", nullptr},
    {ATSPI_ROLE_PARAGRAPH, "AXGroup", nullptr},
    {ATSPI_ROLE_LIST_ITEM, "AXGroup", nullptr},
    {ATSPI_ROLE_INTERNAL_FRAME, "AXGroup", nullptr},
    {ATSPI_ROLE_LANDMARK, "AXGroup", nullptr},
    {ATSPI_ROLE_ARTICLE, "AXGroup", nullptr},
};

}  // namespace

// Needs only the role number, so a caller can decide before fetching states or text. axRoleNames
// tests the same constant for AXSecureTextField; keep the two in step.
bool isPasswordRole(std::uint32_t role) {
    return role == ATSPI_ROLE_PASSWORD_TEXT;
}

AXRoleNames axRoleNames(std::uint32_t role, States states) {
    switch (role) {
        case ATSPI_ROLE_PASSWORD_TEXT:
            return {"AXTextField", "AXSecureTextField"};
        case ATSPI_ROLE_ENTRY:
            // An entry counts as single-line unless it says otherwise: with no states set it
            // becomes AXTextField.
            return {states.has(ATSPI_STATE_MULTI_LINE) ? "AXTextArea" : "AXTextField",
                    std::nullopt};
        case ATSPI_ROLE_TEXT:
            // The default is the reverse of an entry's: with no states set, a text role becomes
            // AXTextArea, and only SINGLE_LINE makes it a field.
            return {states.has(ATSPI_STATE_SINGLE_LINE) ? "AXTextField" : "AXTextArea",
                    std::nullopt};
        case ATSPI_ROLE_FRAME:
        case ATSPI_ROLE_WINDOW:
            return {"AXWindow", "AXStandardWindow"};
        case ATSPI_ROLE_DIALOG:
            return {"AXWindow", "AXDialog"};
        default:
            break;
    }
    // A linear scan where the first match wins, so a second row for the same role would have no
    // effect.
    for (const Row& row : kRoles) {
        // The row's enum is widened to the raw number, so a value outside AtspiRole simply matches
        // nothing.
        if (static_cast<std::uint32_t>(row.atspi) != role) continue;
        AXRoleNames names{row.role, std::nullopt};
        // The test is needed because building a std::string from a null pointer is undefined.
        if (row.subrole) names.subrole = row.subrole;
        return names;
    }
    // Unlisted roles end here with both names absent, not empty strings.
    return {};
}

}  // namespace helper::platform::atspi
