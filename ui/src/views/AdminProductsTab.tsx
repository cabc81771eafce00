import { amount, type CatalogProduct } from "../shop/api";

interface AdminProductsTabProps {
  products: CatalogProduct[];
  onAddProduct(): void;
  onEditProduct(product: CatalogProduct): void;
  onDeleteProduct(id: CatalogProduct["id"]): void;
}

export default function AdminProductsTab({
  products,
  onAddProduct,
  onEditProduct,
  onDeleteProduct,
}: AdminProductsTabProps) {
  return (
    <div className="admin-products">
      <button className="admin-btn-add" onClick={onAddProduct}>
        ➕ Добавить товар
      </button>
      {products.length === 0 ? (
        <div className="admin-empty">
          <span className="admin-empty-icon">📦</span>
          <p>Товаров пока нет</p>
        </div>
      ) : (
        <div className="admin-products-grid">
          {products.map((product, i) => (
            <div key={i} className={`admin-product-card${product.active ? "" : " inactive"}`}>
              <div className="admin-product-top">
                <code className="admin-product-code">{product.code}</code>
                <span className="admin-product-state">{product.active ? "✅ Активен" : "❌ Неактивен"}</span>
              </div>
              <h3 className="admin-product-name">{product.name}</h3>
              <p className="admin-product-description">{product.description}</p>
              <div className="admin-product-meta">
                <span className="admin-product-type">{product.type}</span>
                <span className="admin-product-price">{amount(product.price)} ОМ</span>
              </div>
              <div className="admin-product-actions">
                <button className="admin-btn-edit" onClick={() => onEditProduct(product)}>
                  ✏️ Изменить
                </button>
                <button className="admin-btn-delete" onClick={() => onDeleteProduct(product.id)}>
                  🗑️ Удалить
                </button>
              </div>
            </div>
          ))}
        </div>
      )}
    </div>
  );
}
