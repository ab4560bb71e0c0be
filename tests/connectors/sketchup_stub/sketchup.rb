require_relative '../sketchup_fake_model'
