// Tests come with the unit.
