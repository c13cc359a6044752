#pragma once

// The two meter transports: over a serial port and over Bluetooth LE.
#include "data/data_provider/impl/bluetooth_measurement_series_data_provider_impl.h"
#include "data/data_provider/impl/serial_measurement_series_data_provider_impl.h"
