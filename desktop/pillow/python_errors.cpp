// SPDX-License-Identifier: MIT
#include "python_errors.h"

#include <tollax/tollax.h>

#include <new>
#include <stdexcept>

void set_python_exception() noexcept {
    try {
        throw;
    } catch (const python_error&) {
    } catch (const tollax::input_error& error) {
        PyErr_SetString(PyExc_OSError, error.what());
    } catch (const std::invalid_argument& error) {
        PyErr_SetString(PyExc_ValueError, error.what());
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const std::exception& error) {
        PyErr_SetString(PyExc_OSError, error.what());
    } catch (...) {
        PyErr_SetString(PyExc_SystemError, "an unknown C++ exception");
    }
}
