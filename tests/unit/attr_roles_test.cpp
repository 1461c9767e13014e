// AT-SPI roles and states to the AX role vocabulary.
#include <atspi/atspi-constants.h>
#include <gtest/gtest.h>

#include "platform/atspi/roles.h"

namespace {

using helper::platform::atspi::axRoleNames;
using helper::platform::atspi::States;

// Checks how axRoleNames turns an AT-SPI role and its state bits into an AX role and subrole. This
// helper builds the bits, setting bit n for state number n, and an empty list gives no bits at
// all. One test runs a table of known roles through the mapping, and the other expects both names
// to be absent for values that name no usable role.
States with(std::initializer_list<int> states) {
    States s;
    // The one is widened before the shift because state numbers go past 31, where shifting a plain
    // int would be undefined.
    for (int state : states) s.bits |= std::uint64_t(1) << state;
    return s;
}

TEST(AttrRoles, TextRolesDependOnTheirLineStates) {
    // A null subrole means none may be reported. With no line state an entry counts as a
    // single-line field, but a text counts as an area.
    struct Case {
        AtspiRole role;
        States states;
        const char* axRole;
        const char* subrole;
    } cases[] = {
        {ATSPI_ROLE_PASSWORD_TEXT, with({ATSPI_STATE_SINGLE_LINE}), "AXTextField",
         "AXSecureTextField"},
        {ATSPI_ROLE_ENTRY, with({}), "AXTextField", nullptr},
        {ATSPI_ROLE_ENTRY, with({ATSPI_STATE_MULTI_LINE}), "AXTextArea", nullptr},
        {ATSPI_ROLE_TEXT, with({ATSPI_STATE_SINGLE_LINE}), "AXTextField", nullptr},
        {ATSPI_ROLE_TEXT, with({ATSPI_STATE_MULTI_LINE}), "AXTextArea", nullptr},
        {ATSPI_ROLE_TEXT, with({}), "AXTextArea", nullptr},
        {ATSPI_ROLE_COMBO_BOX, with({}), "AXComboBox", nullptr},
        {ATSPI_ROLE_DOCUMENT_WEB, with({}), "AXWebArea", nullptr},
        {ATSPI_ROLE_FRAME, with({ATSPI_STATE_ACTIVE}), "AXWindow", "AXStandardWindow"},
        {ATSPI_ROLE_DIALOG, with({}), "AXWindow", "AXDialog"},
        {ATSPI_ROLE_PUSH_BUTTON, with({}), "AXButton", nullptr},
        {ATSPI_ROLE_LABEL, with({}), "AXStaticText", nullptr},
        {ATSPI_ROLE_SPIN_BUTTON, with({}), "AXIncrementor", nullptr},
        // A state beyond the first 32 bits is read from the second word.
        {ATSPI_ROLE_ENTRY, with({ATSPI_STATE_MULTI_LINE, ATSPI_STATE_READ_ONLY}), "AXTextArea",
         nullptr},
    };
    for (const Case& c : cases) {
        auto names = axRoleNames(c.role, c.states);
        EXPECT_EQ(names.role, std::optional<std::string>(c.axRole)) << c.role;
        // The null case is split off because a std::string must not be built from a null pointer.
        EXPECT_EQ(names.subrole, c.subrole ? std::optional<std::string>(c.subrole) : std::nullopt)
            << c.role;
    }
}

TEST(AttrRoles, UnknownRolesAreAbsent) {
    // Plain integers let the list include 9999, which is no enumerator; LAST_DEFINED is the enum's
    // end marker.
    for (std::uint32_t role : {std::uint32_t(ATSPI_ROLE_INVALID), std::uint32_t(ATSPI_ROLE_UNKNOWN),
                               std::uint32_t(ATSPI_ROLE_LAST_DEFINED), 9999u}) {
        auto names = axRoleNames(role, {});
        EXPECT_FALSE(names.role) << role;
        EXPECT_FALSE(names.subrole) << role;
    }
}

}  // namespace
