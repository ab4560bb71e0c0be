# Kavelo connector for SketchUp: registers the extension whose files live in
# the kavelo_connector folder beside this file.
require 'sketchup.rb'
require 'extensions.rb'

module Kavelo
  module Connector
    unless file_loaded?(__FILE__)
      extension = SketchupExtension.new('Kavelo', 'kavelo_connector/main')
      extension.description = 'Sends the SketchUp view to Kavelo for renders.'
      extension.version = '2.0.1'
      extension.creator = 'Kavelo'
      Sketchup.register_extension(extension, true)
      file_loaded(__FILE__)
    end
  end
end
