// Module trees copied and destroyed without recursion: a deep tree would
// otherwise take several native frames per level of nesting.
#include "syntax/ast.h"

#include <utility>

namespace tf::syntax {

namespace {

// The module in `item`, if it is one that still has its node.
ItemMod* module_of(Item& item) {
    auto* boxed = item.node.get_if<Box<ItemMod>>();
    return boxed ? boxed->get() : nullptr;
}

}  // namespace

ItemList::ItemList(const ItemList& other) : std::vector<Item>() {
    // Each nested module is copied without its items, which are queued and
    // copied in turn into the new module.
    struct Pair {
        const ItemList* from;
        ItemList* to;
    };
    PodVector<Pair> work{{&other, this}};
    while (!work.empty()) {
        auto [from, to] = work.back();
        work.pop_back();
        to->reserve(from->size());
        for (const Item& item : *from) {
            const ItemMod* mod = module_of(const_cast<Item&>(item));
            if (mod == nullptr || mod->items.empty()) {
                to->push_back(item);
                continue;
            }
            Item copy{Box<ItemMod>(), item.invisible_groups};
            ItemMod* copied = module_of(copy);
            static_cast<ItemModHead&>(*copied) = *mod;
            to->push_back(std::move(copy));
            work.push_back(Pair{&mod->items, &copied->items});
        }
    }
}

ItemList::ItemList(ItemList&& other) noexcept = default;

ItemList& ItemList::operator=(const ItemList& other) {
    if (this != &other) *this = ItemList(other);
    return *this;
}

ItemList& ItemList::operator=(ItemList&& other) noexcept {
    // The items replaced are destroyed by the destructor's walk.
    ItemList old(std::move(static_cast<ItemList&>(*this)));
    std::vector<Item>::operator=(std::move(other));
    return *this;
}

ItemList::~ItemList() {
    // The items of nested modules move here before their module goes, so
    // that every module destroyed has no items left.
    std::vector<Item> pending;
    auto take_items = [&](Item& item) {
        ItemMod* mod = module_of(item);
        if (mod == nullptr || mod->items.empty()) return;
        for (Item& child : mod->items) pending.push_back(std::move(child));
        mod->items.clear();
    };
    for (Item& item : *this) take_items(item);
    while (!pending.empty()) {
        Item item = std::move(pending.back());
        pending.pop_back();
        take_items(item);
    }
}

}  // namespace tf::syntax
