// Objects of the current sketch built through the kernel's object API for view tests: a free
// point at a position, an object of a construction row from its parents, each computed.
#pragma once

#include <initializer_list>

struct GObj;

// Null when memory runs out or a parent is null.
GObj* SceneMake(int row, std::initializer_list<GObj*> parents);
GObj* ScenePoint(double x, double y);
// A free point named as the user types a name; null when memory runs out.
GObj* NamedPoint(const char16_t* name, double x = 0, double y = 0);
