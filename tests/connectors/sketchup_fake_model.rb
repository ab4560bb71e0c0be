# A stand-in for the part of SketchUp's Ruby API that the connector's
# SketchUpHost uses: a model with scenes that, like SketchUp's, change the
# camera, hidden geometry, tag and tag folder visibility, the style, shadows
# and the active section plane when selected. Loaded in place of SketchUp's
# own sketchup.rb.
require 'tmpdir'
require 'zlib'

# SketchUp's own start-up helpers: the connector's files count as loaded, so
# loading main.rb adds no menu and starts no timer.
def file_loaded?(_name) = true
def file_loaded(_name) = nil

# A PNG of one colour, RGB, 8 bits.
def flat_png(width, height, rgb)
  chunk = lambda do |type, data|
    [data.bytesize].pack('N') + type + data + [Zlib.crc32(type + data)].pack('N')
  end
  row = "\x00".b + (rgb.pack('C3') * width)
  "\x89PNG\r\n\x1a\n".b +
    chunk.call('IHDR', [width, height, 8, 2, 0, 0, 0].pack('NNCCCCC')) +
    chunk.call('IDAT', Zlib::Deflate.deflate(row * height)) +
    chunk.call('IEND', ''.b)
end

module UI
  @messages = []
  class << self
    attr_reader :messages

    def messagebox(text)
      @messages << text
    end
  end
end

module Sketchup
  class Camera
    attr_accessor :eye, :target, :up, :fov, :height, :aspect_ratio
    attr_writer :perspective

    def initialize(eye = [0, 0, 1], target = [0, 0, 0], up = [0, 1, 0], perspective = true, fov = 30.0)
      @eye = eye
      @target = target
      @up = up
      @perspective = perspective
      @fov = fov
      @height = 100.0
      @aspect_ratio = 0.0
    end

    def perspective? = @perspective

    def to_a = [eye, target, up, @perspective, fov, @perspective ? nil : height, aspect_ratio]
  end

  module Fake
    class Item
      attr_reader :name

      def initialize(name, visible: true)
        @name = name
        @visible = visible
      end

      def visible? = @visible
      def visible=(value)
        @visible = value
      end

      def valid? = true
    end

    class Folder < Item
      attr_reader :folders

      def initialize(name, visible: true, folders: [])
        super(name, visible: visible)
        @folders = folders
      end
    end

    class Layers
      include Enumerable
      attr_reader :folders

      def initialize(layers, folders)
        @layers = layers
        @folders = folders
      end

      def each(&block) = @layers.each(&block)
    end

    class Entity
      attr_reader :name

      def initialize(name, hidden: false)
        @name = name
        @hidden = hidden
      end

      def hidden? = @hidden
      def hidden=(value)
        @hidden = value
      end

      def valid? = true
    end

    class Entities
      include Enumerable
      attr_accessor :active_section_plane

      def initialize(list) = (@list = list)
      def each(&block) = @list.each(&block)
    end

    Definition = Struct.new(:entities)

    Style = Struct.new(:name, :settings)

    class Styles
      attr_reader :selected_style

      def initialize(model, style)
        @model = model
        @selected_style = style
      end

      # Selecting a style shows its saved settings.
      def selected_style=(style)
        @selected_style = style
        style.settings.each { |k, v| @model.rendering_options[k] = v }
      end
    end

    # The scene's state, applied when it is selected.
    Scene = Struct.new(:name, :camera, :hidden, :hidden_tags, :hidden_folders, :style, :shadows, :section,
                       keyword_init: true) do
      def valid? = true
    end

    class Pages
      include Enumerable
      attr_reader :selected_page

      def initialize(model, scenes)
        @model = model
        @scenes = scenes
      end

      def each(&block) = @scenes.each(&block)
      def [](name) = @scenes.find { |s| s.name == name }

      def selected_page=(scene)
        m = @model
        @selected_page = scene
        c = scene.camera
        m.active_view.camera = Camera.new(c.eye, c.target, c.up, c.perspective?, c.fov)
        m.all_entities.each { |e| e.hidden = scene.hidden.include?(e.name) }
        m.layers.each { |l| l.visible = !scene.hidden_tags.include?(l.name) }
        m.layers.folders.each { |f| f.visible = !scene.hidden_folders.include?(f.name) }
        m.styles.selected_style = scene.style
        m.shadow_info['DisplayShadows'] = scene.shadows
        m.entities.active_section_plane = scene.section
      end
    end

    class View
      attr_reader :drawn, :camera

      def initialize = (@drawn = [])

      def camera=(camera)
        @camera = camera
      end

      def write_image(filename:, width:, height:, antialias: true, transparent: false)
        @drawn << @camera.eye
        colour = @camera.eye.map { |v| (v * 20) % 256 }
        File.binwrite(filename, flat_png(width, height, colour))
        true
      end
    end

    class Model
      attr_reader :pages, :entities, :definitions, :layers, :styles, :rendering_options, :shadow_info, :options,
                  :active_view, :path

      # Builds the model from a description: entity names (those in
      # `hidden` hidden), definitions' entity names, tags, tag folders, styles
      # (name => settings) and scenes.
      def initialize(entities:, definitions:, tags:, folders:, styles:, scenes:)
        @entities = Entities.new(entities.map { |n| Entity.new(n) })
        @definitions = definitions.map { |names| Definition.new(Entities.new(names.map { |n| Entity.new(n) })) }
        @layers = Layers.new(tags.map { |n| Item.new(n) }, folders.map { |n| Folder.new(n) })
        @style_list = styles.map { |name, settings| Style.new(name, settings) }
        @rendering_options = {}
        @shadow_info = { 'DisplayShadows' => false, 'ShadowTime' => 'noon' }
        @styles = Styles.new(self, @style_list.first)
        @styles.selected_style = @style_list.first
        @options = { 'PageOptions' => { 'ShowTransition' => true } }
        @active_view = View.new
        @active_view.camera = Camera.new
        @pages = Pages.new(self, scenes.map { |s| Scene.new(**s, style: style(s[:style])) })
        @path = '/models/Test house.skp'
      end

      def style(name) = @style_list.find { |s| s.name == name }
      def all_entities = @entities.to_a + @definitions.flat_map { |d| d.entities.to_a }
    end
  end

  class << self
    attr_accessor :active_model

    def version = '24.0.484'
  end
end
