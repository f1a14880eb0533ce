// Tests of this step come with the step.
