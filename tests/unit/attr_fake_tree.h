// An in-memory accessibility tree for the rules' unit tests: nodes with
// attribute values, reads that fail on purpose, and a log of every read and
// set, so tests can tell what was (never) asked.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "foreground/attr.h"

namespace testing_support {

// An AXTree held in memory, where an Element is the index of its node in nodes_, so handles stay
// good while the tree grows. Tests build it with add, adopt and addChild, which keep the links in
// the ordinary AXChildren attribute. The code under test then goes through copy and set, which log
// each call in reads and sets for later checks. Failures are kept apart in failing_, so healing a
// read brings back the attribute as it was.
class FakeTree : public helper::ax::AXTree {
  public:
    using Attributes = std::map<std::string, helper::ax::Value>;

    helper::ax::Element add(Attributes attributes = {}) {
        nodes_.push_back(std::move(attributes));
        return static_cast<helper::ax::Element>(nodes_.size() - 1);
    }
    // Makes `child` the last child of `parent`.
    void adopt(helper::ax::Element parent, helper::ax::Element child) {
        // A missing attribute is created here, and a value of another type is replaced by an empty
        // list before the child is appended.
        auto& value = nodes_[parent]["AXChildren"];
        if (!std::holds_alternative<helper::ax::Elements>(value)) value = helper::ax::Elements{};
        std::get<helper::ax::Elements>(value).push_back(child);
    }
    helper::ax::Element addChild(helper::ax::Element parent, Attributes attributes = {}) {
        helper::ax::Element child = add(std::move(attributes));
        adopt(parent, child);
        return child;
    }
    void fail(helper::ax::Element element, const std::string& name) {
        failing_.insert({element, name});
    }
    void heal(helper::ax::Element element, const std::string& name) {
        failing_.erase({element, name});
    }
    // The reference points into a vector, so a later add may invalidate it.
    Attributes& at(helper::ax::Element element) { return nodes_[element]; }

    std::optional<helper::ax::Value> copy(helper::ax::Element element,
                                          std::string_view name) override {
        // Logged before the failure check, so wasRead and elementsRead count failed reads too.
        reads.emplace_back(element, std::string(name));
        // An absent optional means the read failed; an attribute the node lacks gives an empty
        // Value instead.
        if (failing_.count({element, std::string(name)})) return std::nullopt;
        auto& attributes = nodes_.at(element);
        auto found = attributes.find(std::string(name));
        if (found == attributes.end()) return helper::ax::Value{};
        return found->second;
    }
    void set(helper::ax::Element element, std::string_view name, bool value) override {
        // Only logs, for example "AXFocused=true"; the stored attributes stay unchanged unless
        // onSet alters them.
        sets.push_back({element, std::string(name) + "=" + (value ? "true" : "false")});
        if (onSet) onSet(element, std::string(name));
    }

    bool wasRead(helper::ax::Element element, const std::string& name) const {
        for (const auto& read : reads)
            if (read.first == element && read.second == name) return true;
        return false;
    }
    std::set<helper::ax::Element> elementsRead() const {
        std::set<helper::ax::Element> seen;
        for (const auto& read : reads) seen.insert(read.first);
        return seen;
    }

    std::vector<std::pair<helper::ax::Element, std::string>> reads;
    std::vector<std::pair<helper::ax::Element, std::string>> sets;
    std::function<void(helper::ax::Element, const std::string&)> onSet;

  private:
    std::vector<Attributes> nodes_;
    std::set<std::pair<helper::ax::Element, std::string>> failing_;
};

}  // namespace testing_support
