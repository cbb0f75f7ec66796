/*
 * Keeps the Python reference count balanced. borrow adds a reference; move assignment and reset
 * release the held reference first; the destructor releases whatever is left.
 */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "fitting/pyref.h"

PyRef PyRef::borrow(PyObject* object)
{
    Py_XINCREF(object);
    return PyRef(object);
}

PyRef& PyRef::operator=(PyRef&& other) noexcept
{
    if (this != &other) {
        Py_XDECREF(object);
        object = std::exchange(other.object, nullptr);
    }
    return *this;
}

PyRef::~PyRef()
{
    Py_XDECREF(object);
}

void PyRef::reset()
{
    Py_XDECREF(std::exchange(object, nullptr));
}
