/*
 * Keeps the two-way link between a component and its owner: construction enters it in the owner's
 * list, destruction frees what it owns and then takes it out of that list.
 */
#include "fmx/Classes.h"

#include "fmx/Consts.h"

#include <algorithm>

void TPersistent::Assign(TPersistent* /*Source*/)
{
    throw Exception(SCannotAssign);
}

TComponent::TComponent(TComponent* AOwner) : owner_(AOwner)
{
    if (owner_) owner_->components_.push_back(this);
}

TComponent::~TComponent()
{
    DestroyComponents();
    if (owner_) owner_->Remove(this);
}

void TComponent::DestroyComponents()
{
    while (!components_.empty()) {
        TComponent* c = components_.back();
        components_.pop_back();
        // Clearing the owner first keeps c's destructor from calling Remove on the list being
        // emptied.
        c->owner_ = nullptr;
        delete c;
    }
}

void TComponent::Remove(TComponent* c)
{
    components_.erase(std::remove(components_.begin(), components_.end(), c), components_.end());
}

// Searches direct components only; among equal names the one added first wins.
TComponent* TComponent::FindComponent(const String& AName) const
{
    for (auto* c : components_)
        if (c->Name == AName) return c;
    return nullptr;
}
